// The whole dialogue of the built program: what it writes for what it is
// given, byte for byte, and how it ends.
#include "month_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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

// Checks each whole run: both lines and nothing else, a quiet standard
// error and exit status 0.
void
expect_answers(const std::vector<Case> &cases)
{
	for (const Case &c : cases) {
		const Outcome outcome = run_month(c.input);
		SCOPED_TRACE("input \"" + printable(c.input) + "\"");
		EXPECT_EQ(outcome.out, dialogue(c.answer));
		EXPECT_EQ(outcome.err, "");
		EXPECT_EQ(outcome.exit_status, 0);
		EXPECT_EQ(outcome.signal, 0);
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

// What the program did not use is left for whoever reads next, where
// the input can be repositioned: here two runs share one open file.
TEST(Dialogue, LeavesARegularFileJustAfterTheNumber)
{
	const std::string path = ::testing::TempDir() + "month_answers";
	{
		const OpenFile answers(path, O_WRONLY | O_CREAT | O_TRUNC);
		const std::string text = "3\n11 rest\n";
		ASSERT_EQ(write(answers.fd(), text.data(), text.size()),
			  static_cast<ssize_t>(text.size()));
	}
	const OpenFile answers(path, O_RDONLY);
	Launch launch;
	launch.stdin_kind = Stream::descriptor;
	launch.stdin_fd = answers.fd();

	EXPECT_EQ(run_month(launch).out, dialogue("March"));
	EXPECT_EQ(run_month(launch).out, dialogue("November"));
	char rest[64] = {};
	EXPECT_EQ(read(answers.fd(), rest, sizeof rest - 1), 6);
	EXPECT_STREQ(rest, " rest\n");
	(void)std::remove(path.c_str());
}

// A run whose output was lost says so on standard error and fails;
// what was typed does not matter.
TEST(WriteFailure, FullDeviceIsReported)
{
	const OpenFile full("/dev/full", O_WRONLY);
	for (const char *input : {"3\n", "abc", ""}) {
		Launch launch;
		launch.input.push_back({input, 1});
		launch.stdout_kind = Stream::descriptor;
		launch.stdout_fd = full.fd();
		const Outcome outcome = run_month(launch);
		EXPECT_EQ(outcome.err,
			  "month: write error: No space left on device\n");
		EXPECT_EQ(outcome.exit_status, 1);
	}
}

TEST(WriteFailure, ClosedOutputIsReported)
{
	Launch launch;
	launch.input.push_back({"3\n", 1});
	launch.stdout_kind = Stream::closed;
	const Outcome outcome = run_month(launch);
	EXPECT_EQ(outcome.err, "month: write error: Bad file descriptor\n");
	EXPECT_EQ(outcome.exit_status, 1);
}

// Input that cannot be read at all is no month, not a failure.
TEST(Surroundings, UnreadableInputGetsTheFallback)
{
	const OpenFile directory("/", O_RDONLY);
	const OpenFile empty("/dev/null", O_RDONLY);
	std::vector<Launch> launches(3);
	launches[0].stdin_kind = Stream::closed;
	launches[1].stdin_kind = Stream::descriptor;
	launches[1].stdin_fd = directory.fd();
	launches[2].stdin_kind = Stream::descriptor;
	launches[2].stdin_fd = empty.fd();
	for (const Launch &launch : launches) {
		const Outcome outcome = run_month(launch);
		EXPECT_EQ(outcome.out, dialogue(fallback));
		EXPECT_EQ(outcome.err, "");
		EXPECT_EQ(outcome.exit_status, 0);
	}
}

} // namespace
} // namespace month_test
