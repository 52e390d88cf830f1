// The whole dialogue of the built program: what it writes for what it is
// given, byte for byte, and how it ends.
#include "month_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

namespace month_test {
using namespace std::string_literals;
namespace {

struct Case {
	std::string input;
	std::string answer;
};

// Checks a whole run: both lines and nothing else, a quiet standard
// error and exit status 0.
void
expect_answer(const Outcome &outcome, const std::string &answer)
{
	EXPECT_FALSE(outcome.timed_out);
	EXPECT_EQ(outcome.out, dialogue(answer));
	EXPECT_EQ(outcome.err, "");
	EXPECT_EQ(outcome.exit_status, 0);
	EXPECT_EQ(outcome.signal, 0);
}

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

// What the program did not use is left for whoever reads next, where
// the input can be repositioned: here two runs share one open file,
// written with the platform's line ends.
TEST(Dialogue, LeavesARegularFileJustAfterTheNumber)
{
	const std::string path = ::testing::TempDir() + "month_answers";
	{
		const OpenFile answers(path, O_WRONLY | O_CREAT | O_TRUNC);
		const std::string text = "3" + line_end + "11 rest" + line_end;
		ASSERT_EQ(write(answers.fd(), text.data(), text.size()),
			  static_cast<ssize_t>(text.size()));
	}
	const OpenFile answers(path, O_RDONLY);
	Launch launch;
	launch.stdin_kind = Stream::descriptor;
	launch.stdin_fd = answers.fd();

	EXPECT_EQ(run_month(launch).out, dialogue("March"));
	EXPECT_EQ(run_month(launch).out, dialogue("November"));
	std::string rest(64, '\0');
	const ssize_t got = read(answers.fd(), rest.data(), rest.size());
	rest.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
	EXPECT_EQ(printable(rest), printable(" rest" + line_end));
	(void)std::remove(path.c_str());
}

std::string
write_error(const std::string &reason)
{
	return "month: write error: " + reason + line_end;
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
		EXPECT_EQ(outcome.err, write_error("No space left on device"));
		EXPECT_EQ(outcome.exit_status, 1);
	}
}

TEST(WriteFailure, ClosedOutputIsReported)
{
	Launch launch;
	launch.input.push_back({"3\n", 1});
	launch.stdout_kind = Stream::closed;
	const Outcome outcome = run_month(launch);
	EXPECT_EQ(outcome.err, write_error("Bad file descriptor"));
	EXPECT_EQ(outcome.exit_status, 1);
}

// Nobody was asked for a number, so none is waited for: with the input
// held open, as at a terminal, the run ends without it.
TEST(WriteFailure, LostPromptEndsTheRunWithoutReading)
{
	const OpenFile full("/dev/full", O_WRONLY);
	Launch launch;
	launch.hold_input_open = true;
	launch.stdout_kind = Stream::descriptor;
	launch.stdout_fd = full.fd();
	MonthProcess month(launch);
	EXPECT_TRUE(month.ends_within(default_time_limit()));
	const Outcome outcome = month.finish("3\n");
	EXPECT_EQ(outcome.err, write_error("No space left on device"));
	EXPECT_EQ(outcome.exit_status, 1);
}

// The reader of the answer went away after the prompt, and SIGPIPE is
// ignored, so the write fails with EPIPE instead of ending the program.
TEST(WriteFailure, ReaderGoneBeforeTheAnswerIsReported)
{
	Launch launch;
	launch.hold_input_open = true;
	launch.ignore_sigpipe = true;
	MonthProcess month(launch);
	ASSERT_EQ(month.read_output(prompt_line.size(), default_time_limit()),
		  prompt_line);
	month.close_output();
	const Outcome outcome = month.finish("3\n");
	// Windows has no SIGPIPE, and wine gives this failure as EINVAL.
	if (windows_program)
		EXPECT_EQ(outcome.err, write_error("Invalid argument"));
	else
		EXPECT_EQ(outcome.err, write_error("Broken pipe"));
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
	for (const Launch &launch : launches)
		expect_answer(run_month(launch), fallback);
}

// Runs the program with `input` as its standard input, where the digits
// it holds are followed by a failing read, not by end of input.
Outcome
run_on_descriptor(int input)
{
	Launch launch;
	launch.stdin_kind = Stream::descriptor;
	launch.stdin_fd = input;
	return run_month(launch);
}

// A read that fails after the digits ends the number as the end of
// input would: the digits that arrived count.
TEST(ReadError, DigitsBeforeAFailedReadCount)
{
	if (windows_program)
		GTEST_SKIP() << "a Windows program is handed no Unix pipe or "
				"socket: under wine a non-blocking pipe makes "
				"it wait, not fail";
	{
		// The next read finds the pipe empty but still open: EAGAIN.
		int ends[2];
		ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
		const OpenFile reader(ends[0]);
		const OpenFile writer(ends[1]);
		ASSERT_EQ(write(writer.fd(), "7", 1), 1);
		SCOPED_TRACE("non-blocking pipe");
		expect_answer(run_on_descriptor(reader.fd()), "July");
	}
	{
		// The next read waits for the timeout, then gets EAGAIN.
		int ends[2];
		ASSERT_EQ(
		    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends),
		    0);
		const OpenFile reader(ends[0]);
		const OpenFile writer(ends[1]);
		const timeval timeout{0, 200000};
		ASSERT_EQ(setsockopt(reader.fd(), SOL_SOCKET, SO_RCVTIMEO,
				     &timeout, sizeof timeout),
			  0);
		ASSERT_EQ(write(writer.fd(), "  12", 4), 4);
		SCOPED_TRACE("socket with a receive timeout");
		expect_answer(run_on_descriptor(reader.fd()), "December");
	}
}

// A terminal in raw mode hands over the digit at once; the next read,
// after the terminal has been hung up, gets EIO.
TEST(ReadError, TerminalHungUpAfterTheDigits)
{
	if (windows_program)
		GTEST_SKIP() << "a Windows program reads a console, not a Unix "
				"terminal that can be hung up";
	auto master = std::make_unique<OpenFile>(
	    posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
	ASSERT_EQ(grantpt(master->fd()), 0);
	ASSERT_EQ(unlockpt(master->fd()), 0);
	const OpenFile terminal(ptsname(master->fd()), O_RDWR | O_NOCTTY);
	termios raw{};
	ASSERT_EQ(tcgetattr(terminal.fd(), &raw), 0);
	cfmakeraw(&raw);
	ASSERT_EQ(tcsetattr(terminal.fd(), TCSANOW, &raw), 0);
	ASSERT_EQ(write(master->fd(), "7", 1), 1);

	// Whether `count` bytes come to wait at the terminal in time.
	const auto reaches_waiting = [&terminal](int count) {
		const auto deadline =
		    std::chrono::steady_clock::now() + default_time_limit();
		int waiting = -1;
		while (ioctl(terminal.fd(), FIONREAD, &waiting) == 0 &&
		       waiting != count &&
		       std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(
			    std::chrono::milliseconds(10));
		return waiting == count;
	};
	// The digit reaches the terminal asynchronously: only once it is
	// there does an empty terminal mean that the program took it.
	ASSERT_TRUE(reaches_waiting(1));
	Launch launch;
	launch.stdin_kind = Stream::descriptor;
	launch.stdin_fd = terminal.fd();
	MonthProcess month(launch);
	// Hang up once the program has taken the digit.
	EXPECT_TRUE(reaches_waiting(0));
	master.reset();
	expect_answer(month.finish(), "July");
}

// The program starts and answers with little memory to spare.
TEST(Surroundings, AnswersUnderATightDataLimit)
{
	if (MONTH_TEST_DATA_LIMIT_KIB == 0)
		GTEST_SKIP() << "this build sets no limit "
				"(MONTH_TEST_DATA_LIMIT_KIB is 0): its "
				"sanitizers or emulator need far more memory";
	if (std::getenv("MONTH_TEST_WRAPPER") != nullptr)
		GTEST_SKIP() << "the wrapper's own memory would count";
	Launch launch;
	launch.input.push_back({"3\n", 1});
	launch.data_limit_kib = MONTH_TEST_DATA_LIMIT_KIB;
	expect_answer(run_month(launch), "March");
}

} // namespace
} // namespace month_test
