// The whole dialogue of the built program: what it writes for what it is
// given, byte for byte, and how it ends.
#include "month_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace month_test {
using namespace std::string_literals;
namespace {

struct Case {
	std::string input;
	std::string answer;
};

void
expect_answers(const std::vector<Case> &cases)
{
	for (const Case &c : cases) {
		SCOPED_TRACE("input \"" + printable(c.input) + "\"");
		expect_answer(run_month(c.input), c.answer);
	}
}

TEST(Answers, EveryMonthAndTheFallback)
{
	expect_answers({
	    {"1\n", "January"},
	    {"2\n", "February"},
	    {"3\n", "March"},
	    {"4\n", "April"},
	    {"5\n", "May"},
	    {"6\n", "June"},
	    {"7\n", "July"},
	    {"8\n", "August"},
	    {"9\n", "September"},
	    {"10\n", "October"},
	    {"11\n", "November"},
	    {"12\n", "December"},
	    {"0\n", fallback},
	    {"13\n", fallback},
	    {"-1\n", fallback},
	    {"-12\n", fallback},
	    {"100\n", fallback},
	});
}

TEST(Reading, WhiteSpaceBeforeTheNumberIsSkipped)
{
	expect_answers({
	    {"   7\n", "July"},
	    {"\n7\n", "July"},
	    {"\n\n\n\n7", "July"},
	    {" \t\n\v\f\r7\n", "July"},
	    {"\r\n7\r\n", "July"},
	});
}

TEST(Reading, StopsAtTheFirstCharacterThatCannotContinueTheNumber)
{
	expect_answers({
	    {"3abc\n", "March"},
	    {"5 9\n", "May"},
	    {"3.9\n", "March"},
	    {"1,000\n", "January"},
	    {"12-1\n", "December"},
	    {"2e3\n", "February"},
	    {"0x5\n", fallback},
	    {"4", "April"},
	    {"11\0"
	     "3"s,
	     "November"},
	});
}

TEST(Reading, SignsAndLeadingZeros)
{
	expect_answers({
	    {"+8\n", "August"},
	    {"010\n", "October"},
	    {"0009\n", "September"},
	    {"+012\n", "December"},
	    {"-0\n", fallback},
	    {"-07\n", fallback},
	    {"+-3\n", fallback},
	    {"--3\n", fallback},
	});
}

TEST(Reading, NoDigitsAtAll)
{
	expect_answers({
	    {"abc\n", fallback},
	    {"-\n", fallback},
	    {"- 4\n", fallback},
	    {"+\n", fallback},
	    {"+ 4\n", fallback},
	    {"x3\n", fallback},
	    {".5\n", fallback},
	    {"-", fallback},
	});
}

TEST(Reading, NumbersBeyondThirtyTwoBitsAreNoMonth)
{
	// Each of these would become a month if it wrapped around.
	expect_answers({
	    {"99999999999999999999\n", fallback},
	    {"4294967297\n", fallback},
	    {"4294967303\n", fallback},
	    {"-4294967295\n", fallback},
	    {"18446744073709551617\n", fallback},
	    {"2147483647\n", fallback},
	    {"-2147483648\n", fallback},
	    {"2147483648\n", fallback},
	});
}

TEST(Reading, NothingToReadStillGetsBothLines)
{
	expect_answers({
	    {"", fallback},
	    {"   ", fallback},
	    {"\n\n\t\r\n", fallback},
	});
}

// Bytes that no terminal user means as a number: each is read by the
// same rules, and none of them upsets the program.
TEST(Reading, HostileBytes)
{
	expect_answers({
	    {"\0"
	     "7\n"s,
	     fallback},
	    {"7\0\0\0"s, "July"},
	    {"\x80"
	     "7\n",
	     fallback},
	    {"3\xff\xfe", "March"},
	    {"\xc2\xa0"
	     "7\n",
	     fallback},                   // no-break space
	    {"\xef\xbc\x93\n", fallback}, // fullwidth three
	    {"\xd9\xa3\n", fallback},     // Arabic-Indic three
	    {"\xe0\xa5\xa9\n", fallback}, // Devanagari three
	    {"1\xef\xbc\x92\n", "January"},
	    {"\x1b[31m3\x1b[0m\n", fallback},
	    {"3\x1b[2J\x1b]0;title\x07", "March"},
	    {"\r\r\n\n\r5\r\n", "May"},
	    {"\n\r\n\r"
	     "12\r",
	     "December"},
	    {"+", fallback},
	    {"1", "January"},
	    {"-1", fallback},
	    {"+1", "January"},
	    {"00000000000000000000000000000001", "January"},
	});
}

// A person at a terminal sees the question before typing anything.
TEST(Dialogue, PromptArrivesBeforeAnythingIsTyped)
{
	Launch launch;
	launch.hold_input_open = true;
	MonthProcess month(launch);

	const std::string early =
	    month.read_output(prompt_line.size(), std::chrono::seconds(20));
	EXPECT_EQ(early, prompt_line);
	EXPECT_TRUE(month.running());

	const Outcome outcome = month.finish("3\n");
	EXPECT_EQ(outcome.out, dialogue("March"));
	EXPECT_EQ(outcome.err, "");
	EXPECT_EQ(outcome.exit_status, 0);
}
struct SharedFile {
	std::string bytes;
	std::string first_answer;
	std::string second_answer;
	std::string rest;
};

// What the program did not use is left for whoever reads next, where
// the input can be repositioned: two runs share one open file, each
// takes one number, and the rest is still there, whatever the line
// ends, and however much white space comes first.
TEST(Dialogue, RunsSharingAFileTakeOneNumberEach)
{
	const std::string blank_lines(10000, '\n');
	const std::string spaces(10000, ' ');
	const std::vector<SharedFile> files = {
	    {"12\n", "December", fallback, ""},
	    {"3\n4\n5\n", "March", "April", "\n5\n"},
	    {" 11junk\nrest\n", "November", fallback, "junk\nrest\n"},
	    {" 7\r\n\x1arest\r\n", "July", fallback, "\x1arest\r\n"},
	    {"3\r\n11 rest\r\n", "March", "November", " rest\r\n"},
	    {"4294967297\r\n11 rest\r\n", fallback, "November", " rest\r\n"},
	    {"+\r\n12\r\n", fallback, "December", "\r\n"},
	    {"\r5\r6\r", "May", "June", "\r"},
	    {blank_lines + "6 9\n", "June", "September", "\n"},
	    {spaces + "6\r\n" + spaces + "9\r\n", "June", "September", "\r\n"},
	};
	for (const SharedFile &file : files) {
		SCOPED_TRACE("file \"" + printable(file.bytes.substr(0, 40)) +
			     "\"");
		const ScratchFile scratch(file.bytes);
		const OpenFile answers(scratch.path(), O_RDONLY);
		Launch launch;
		launch.stdin_kind = Stream::descriptor;
		launch.stdin_fd = answers.fd();
		expect_answer(run_month(launch), file.first_answer);
		expect_answer(run_month(launch), file.second_answer);
		EXPECT_EQ(printable(rest_of(answers)), printable(file.rest));
	}
}

// A run killed as it writes its answer (here by SIGXFSZ, its output
// file allowed the prompt and no more) has already left the shared
// input just after its number: the next run answers the next one.
TEST(Dialogue, RunKilledAtItsAnswerLeavesTheRestToTheNext)
{
	if (std::getenv("MONTH_TEST_WRAPPER") != nullptr)
		GTEST_SKIP() << "the wrapper writes files of its own, which "
				"the file size limit would stop";
	const std::vector<SharedFile> files = {
	    {" 4\n 7\n", "April", "July", "\n"},
	    {"\r\n4\r\n7\r\n", "April", "July", "\r\n"},
	    {"4 7 9\n", "April", "July", " 9\n"},
	    {"x\n7\n", fallback, fallback, "x\n7\n"},
	};
	for (const SharedFile &file : files) {
		SCOPED_TRACE("file \"" + printable(file.bytes) + "\"");
		const ScratchFile scratch(file.bytes);
		const OpenFile answers(scratch.path(), O_RDONLY);
		const ScratchFile output;
		const OpenFile lost(output.path(), O_WRONLY);
		Launch killed;
		killed.stdin_kind = Stream::descriptor;
		killed.stdin_fd = answers.fd();
		killed.stdout_kind = Stream::descriptor;
		killed.stdout_fd = lost.fd();
		killed.file_size_limit_bytes =
		    static_cast<long>(prompt_line.size());
		const Outcome outcome = run_month(killed);
		EXPECT_EQ(outcome.signal, SIGXFSZ);
		const OpenFile written(output.path(), O_RDONLY);
		EXPECT_EQ(rest_of(written), prompt_line);

		Launch next;
		next.stdin_kind = Stream::descriptor;
		next.stdin_fd = answers.fd();
		expect_answer(run_month(next), file.second_answer);
		EXPECT_EQ(printable(rest_of(answers)), printable(file.rest));
	}
}

// The program starts and answers with little memory to spare.
TEST(Surroundings, AnswersUnderATightDataLimit)
{
	if (MONTH_TEST_DATA_LIMIT_KIB == 0)
		GTEST_SKIP() << "this build sets no limit "
				"(MONTH_TEST_DATA_LIMIT_KIB is 0): its "
				"sanitizers need far more memory";
	if (emulated)
		GTEST_SKIP() << "the emulator's own memory would count";
	if (std::getenv("MONTH_TEST_WRAPPER") != nullptr)
		GTEST_SKIP() << "the wrapper's own memory would count";
	Launch launch;
	launch.input.push_back({"3\n", 1});
	launch.data_limit_kib = MONTH_TEST_DATA_LIMIT_KIB;
	expect_answer(run_month(launch), "March");
}

} // namespace
} // namespace month_test
