// How the built program fails: a write that does not get out, a read
// that fails, each said on standard error with exit status 1, never an
// answer; and what is no failure at all.
#include "month_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

namespace month_test {
namespace {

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
// held open, as at a terminal, a run whose prompt is lost on `output`
// must end without it.
void
expect_lost_prompt(int output, const std::string &reason)
{
	Launch launch;
	launch.hold_input_open = true;
	launch.stdout_kind = Stream::descriptor;
	launch.stdout_fd = output;
	MonthProcess month(launch);
	EXPECT_TRUE(month.ends_within(default_time_limit()));
	const Outcome outcome = month.finish("3\n");
	EXPECT_EQ(outcome.err, write_error(reason));
	EXPECT_EQ(outcome.exit_status, 1);
}

TEST(WriteFailure, LostPromptEndsTheRunWithoutReading)
{
	const OpenFile full("/dev/full", O_WRONLY);
	expect_lost_prompt(full.fd(), "No space left on device");
}

// A pseudo-terminal: the end that the program is given, and the other
// end, whose closing hangs the terminal up.
struct Terminal {
	std::unique_ptr<OpenFile> other_end;
	std::unique_ptr<OpenFile> program_end;
};

Terminal
open_terminal(int flags)
{
	Terminal terminal;
	terminal.other_end = std::make_unique<OpenFile>(
	    posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
	const int other = terminal.other_end->fd();
	if (grantpt(other) != 0 || unlockpt(other) != 0)
		throw std::runtime_error("cannot unlock a pseudo-terminal");
	terminal.program_end = std::make_unique<OpenFile>(
	    ptsname(other), O_RDWR | O_NOCTTY | flags);
	return terminal;
}

constexpr const char *no_unix_terminal =
    "a Windows program writes to a console, not to a Unix terminal";

// Output to a terminal is line-buffered: each line goes out at its line
// end, inside the C library's flush, and a failure there counts too.
TEST(WriteFailure, HungUpTerminalIsReported)
{
	if (windows_program)
		GTEST_SKIP() << no_unix_terminal;
	Terminal terminal = open_terminal(0);
	terminal.other_end.reset();
	expect_lost_prompt(terminal.program_end->fd(), "Input/output error");
}

TEST(WriteFailure, StoppedNonBlockingTerminalIsReported)
{
	if (windows_program)
		GTEST_SKIP() << no_unix_terminal;
	const Terminal terminal = open_terminal(O_NONBLOCK);
	ASSERT_EQ(tcflow(terminal.program_end->fd(), TCOOFF), 0);
	expect_lost_prompt(terminal.program_end->fd(),
			   "Resource temporarily unavailable");
}

// The reader of the answer goes away after the prompt.
Outcome
run_with_reader_gone(bool ignore_sigpipe)
{
	Launch launch;
	launch.hold_input_open = true;
	launch.ignore_sigpipe = ignore_sigpipe;
	MonthProcess month(launch);
	EXPECT_EQ(month.read_output(prompt_line.size(), default_time_limit()),
		  prompt_line);
	month.close_output();
	return month.finish("3\n");
}

// As for every tool in a pipeline, SIGPIPE ends the run, silently.
TEST(WriteFailure, ReaderGoneEndsTheRunBySigpipe)
{
	if (windows_program)
		GTEST_SKIP()
		    << "Windows has no SIGPIPE: the write fails, as in "
		       "ReaderGoneWithSigpipeIgnoredIsReported";
	const Outcome outcome = run_with_reader_gone(false);
	EXPECT_EQ(outcome.signal, SIGPIPE);
	EXPECT_EQ(outcome.err, "");
}

// With SIGPIPE ignored the write fails with EPIPE instead.
TEST(WriteFailure, ReaderGoneWithSigpipeIgnoredIsReported)
{
	const Outcome outcome = run_with_reader_gone(true);
	// Wine gives this failure as EINVAL.
	if (windows_program)
		EXPECT_EQ(outcome.err, write_error("Invalid argument"));
	else
		EXPECT_EQ(outcome.err, write_error("Broken pipe"));
	EXPECT_EQ(outcome.exit_status, 1);
}

Outcome
run_on_descriptor(int input)
{
	Launch launch;
	launch.stdin_kind = Stream::descriptor;
	launch.stdin_fd = input;
	return run_month(launch);
}

// Runs the program on the reading end of `ends`, a pipe or a pair of
// sockets, once `bytes` wait there.  With the writer still there, the
// read after them fails for want of data; with it gone, input ends.
Outcome
run_on_channel(const int (&ends)[2], const std::string &bytes, bool writer_gone)
{
	const OpenFile reader(ends[0]);
	auto writer = std::make_unique<OpenFile>(ends[1]);
	EXPECT_EQ(write(writer->fd(), bytes.data(), bytes.size()),
		  static_cast<ssize_t>(bytes.size()));
	if (writer_gone)
		writer.reset();
	return run_on_descriptor(reader.fd());
}

// The read after `bytes` gets EAGAIN at once.
Outcome
run_on_nonblocking_pipe(const std::string &bytes, bool writer_gone)
{
	int ends[2] = {-1, -1};
	EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
	return run_on_channel(ends, bytes, writer_gone);
}

// The read after `bytes` waits for the timeout, then gets EAGAIN.
Outcome
run_on_socket_with_timeout(const std::string &bytes, bool writer_gone)
{
	int ends[2] = {-1, -1};
	EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
	const timeval timeout{0, 200000};
	EXPECT_EQ(setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &timeout,
			     sizeof timeout),
		  0);
	return run_on_channel(ends, bytes, writer_gone);
}

TEST(ReadError, FailedReadIsReportedAndItsDigitsDoNotCount)
{
	if (windows_program)
		GTEST_SKIP() << "a Windows program is handed no Unix pipe or "
				"socket: under wine a non-blocking pipe makes "
				"it wait, not fail";
	{
		SCOPED_TRACE("non-blocking pipe holding the 1 of 12");
		expect_read_error(run_on_nonblocking_pipe("1", false),
				  "Resource temporarily unavailable");
	}
	{
		SCOPED_TRACE("socket with a receive timeout");
		expect_read_error(run_on_socket_with_timeout("  12", false),
				  "Resource temporarily unavailable");
	}
}

TEST(ReadError, UnreadableInputIsReported)
{
	// Wine gives both failures as EINVAL.
	{
		SCOPED_TRACE("directory");
		const OpenFile directory("/", O_RDONLY);
		expect_read_error(run_on_descriptor(directory.fd()),
				  windows_program ? "Invalid argument"
						  : "Is a directory");
	}
	{
		SCOPED_TRACE("closed input");
		Launch launch;
		launch.stdin_kind = Stream::closed;
		expect_read_error(run_month(launch),
				  windows_program ? "Invalid argument"
						  : "Bad file descriptor");
	}
}

// The same inputs, ended instead of failing, are answered.
TEST(ReadError, EndOfInputIsNoFailure)
{
	{
		SCOPED_TRACE("pipe holding 1, its writer gone");
		expect_answer(run_on_nonblocking_pipe("1", true), "January");
	}
	{
		SCOPED_TRACE("socket holding 12, its writer gone");
		expect_answer(run_on_socket_with_timeout("  12", true),
			      "December");
	}
	{
		SCOPED_TRACE("/dev/null");
		const OpenFile empty("/dev/null", O_RDONLY);
		expect_answer(run_on_descriptor(empty.fd()), fallback);
	}
}

// Whether `condition` comes to hold within the time a run may take.
bool
eventually(const std::function<bool()> &condition)
{
	const auto deadline =
	    std::chrono::steady_clock::now() + default_time_limit();
	while (!condition()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return true;
}

// Whether process `pid` sleeps, as in a read that waits for input.
bool
asleep(int pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	std::getline(stat, line);
	const std::size_t name_end = line.rfind(')');
	return name_end != std::string::npos &&
	       line.compare(name_end, 3, ") S") == 0;
}

// A terminal in raw mode hands over the digit at once; the next read,
// once the terminal has been hung up, gets EIO.
TEST(ReadError, TerminalHungUpAfterADigit)
{
	if (windows_program)
		GTEST_SKIP() << "a Windows program reads a console, not a Unix "
				"terminal that can be hung up";
	Terminal terminal = open_terminal(0);
	const int program_end = terminal.program_end->fd();
	termios raw{};
	ASSERT_EQ(tcgetattr(program_end, &raw), 0);
	cfmakeraw(&raw);
	ASSERT_EQ(tcsetattr(program_end, TCSANOW, &raw), 0);
	ASSERT_EQ(write(terminal.other_end->fd(), "1", 1), 1);

	const auto waiting = [program_end] {
		int count = -1;
		return ioctl(program_end, FIONREAD, &count) == 0 ? count : -1;
	};
	// The digit reaches the terminal asynchronously: only once it is
	// there does an empty terminal mean that the program took it.
	ASSERT_TRUE(eventually([&waiting] { return waiting() == 1; }));
	Launch launch;
	launch.stdin_kind = Stream::descriptor;
	launch.stdin_fd = program_end;
	MonthProcess month(launch);
	// Hang up once the program has taken the digit and waits in its
	// next read: that read fails.  A read begun after the hang-up would
	// find the end of input instead.
	EXPECT_TRUE(eventually([&waiting, &month] {
		return waiting() == 0 && asleep(month.pid());
	}));
	terminal.other_end.reset();
	expect_read_error(month.finish(), "Input/output error");
}

} // namespace
} // namespace month_test
