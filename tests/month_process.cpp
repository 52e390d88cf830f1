/*
 * Runs the month program as a child process, feeds it input, gathers its output and judges the
 * result. A Launch describes the run; the MonthProcess constructor turns it into pipes, a command
 * line and a spawned child. From then on pump carries bytes both ways under a deadline, and reap
 * turns the wait status into the Outcome that pump has been filling. A test may step through a run
 * with read_output, running, ends_within and close_output before it calls finish, while run_month
 * does it all in one go. Descriptors that are closed are held as -1, which the whole class relies
 * on.
 */
#include "month_process.hpp"

#include "month_texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace month_test {

namespace {

// The program under test: this build's, unless MONTH_TEST_PROGRAM names
// another.
std::string
program_path()
{
	const char *program = std::getenv("MONTH_TEST_PROGRAM");
	return program != nullptr ? program : MONTH_BINARY;
}

// The size is tested first because the subtraction is unsigned: for "ls" and ".exe", 2 - 4 would
// wrap round to a huge position.
bool
ends_with(const std::string &text, const std::string &end)
{
	return text.size() >= end.size() &&
	       text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// Keep these in this order: constants in one source file are initialised from top to bottom, and
// line_end needs windows_program as prompt_line needs line_end.
const bool windows_program = ends_with(program_path(), ".exe");
const bool emulated = std::getenv("MONTH_TEST_EMULATOR") != nullptr;
const std::string line_end = windows_program ? "\r\n" : "\n";
const std::string prompt_line = month_texts::prompt + line_end;
const std::string fallback = month_texts::fallback;

std::string
dialogue(const std::string &answer)
{
	return prompt_line + answer + line_end;
}

std::chrono::seconds
default_time_limit()
{
	const char *setting = std::getenv("MONTH_TEST_TIME_LIMIT_SECONDS");
	return std::chrono::seconds(
	    setting != nullptr ? std::strtol(setting, nullptr, 10) : 5);
}

namespace {

// Reads errno, so it has to be called before anything else can change it.
[[noreturn]] void
fail(const std::string &what)
{
	throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The descriptor on which peak_memory reports.
constexpr int report_target = 3;

// Appends the words of `text`, split at spaces.
void
append_words(std::vector<std::string> &words, const char *text)
{
	std::istringstream split(text);
	for (std::string word; split >> word;)
		words.push_back(word);
}

// MONTH_TEST_WRAPPER, split at spaces, runs in front of the program:
// a memory checker, say.  MONTH_TEST_EMULATOR, split at spaces too,
// runs a program built for another system.
std::vector<std::string>
command_line(const Launch &launch)
{
	std::vector<std::string> words;
	// Each word runs the ones after it, so order matters. With a peak measurement and a data limit
	// of 1024 KiB the line becomes: peak_memory's path, 3, prlimit, --data=1048576, --, then
	// wrapper, emulator and program. The limits thus do not bind peak_memory itself.
	if (launch.measure_peak_memory) {
		words.emplace_back(PEAK_MEMORY_BINARY);
		words.push_back(std::to_string(report_target));
	}
	const auto limit = [&words](const char *option, long kib) {
		if (kib > 0)
			words.push_back(option + std::to_string(kib * 1024));
	};
	if (launch.data_limit_kib > 0 || launch.address_space_limit_kib > 0 ||
	    launch.file_size_limit_bytes > 0) {
		words.emplace_back("prlimit");
		limit("--data=", launch.data_limit_kib);
		limit("--as=", launch.address_space_limit_kib);
		// This limit is in bytes already, so it must not pass through the lambda, which multiplies
		// by 1024.
		if (launch.file_size_limit_bytes > 0)
			words.push_back(
			    "--fsize=" +
			    std::to_string(launch.file_size_limit_bytes));
		words.emplace_back("--");
	}
	if (const char *wrapper = std::getenv("MONTH_TEST_WRAPPER"))
		append_words(words, wrapper);
	if (const char *emulator = std::getenv("MONTH_TEST_EMULATOR"))
		append_words(words, emulator);
	words.push_back(program_path());
	return words;
}

// Opens both ends of a pipe, to be closed on exec; the parent's end
// does not block.
std::pair<int, int>
open_pipe(bool parent_reads)
{
	int ends[2];
	if (pipe2(ends, O_CLOEXEC) != 0)
		fail("pipe2");
	// Only the parent's end is made non-blocking. The two ends of a pipe have separate status
	// flags, so the child still sees an ordinary blocking stream.
	const int parent_end = parent_reads ? ends[0] : ends[1];
	if (fcntl(parent_end, F_SETFL, O_NONBLOCK) != 0)
		fail("fcntl");
	return {ends[0], ends[1]};
}

// Resetting to -1 makes a second call harmless, keeps a reused descriptor number from being closed
// by mistake, and tells poll to skip the entry.
void
close_fd(int &fd)
{
	if (fd >= 0)
		close(fd);
	fd = -1;
}

// Appends what `fd` has to `sink`, and closes it at its end.
void
drain(int &fd, std::string &sink)
{
	// Makes a single read per call, so pump can serve the other streams in between. EAGAIN leaves
	// the descriptor open for a later round; any other error counts as the end.
	char buffer[65536];
	const ssize_t got = read(fd, buffer, sizeof buffer);
	if (got > 0)
		sink.append(buffer, static_cast<std::size_t>(got));
	else if (got == 0 || errno != EAGAIN)
		close_fd(fd);
}

// Owns the list of descriptor changes made in the child before it executes. Copying is barred
// because both copies would destroy the same list.
class SpawnActions {
      public:
	SpawnActions() { posix_spawn_file_actions_init(&actions_); }
	~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
	SpawnActions(const SpawnActions &) = delete;
	SpawnActions &operator=(const SpawnActions &) = delete;

	// Gives the child's `target` descriptor what `kind` says.
	void connect(int target, Stream kind, int pipe_end, int given_fd)
	{
		// The pipes are close-on-exec, but a duplicate is not: the child keeps just the targets
		// set up here.
		if (kind == Stream::closed)
			posix_spawn_file_actions_addclose(&actions_, target);
		else
			posix_spawn_file_actions_adddup2(
			    &actions_,
			    kind == Stream::pipe ? pipe_end : given_fd, target);
	}
	posix_spawn_file_actions_t *get() { return &actions_; }

      private:
	posix_spawn_file_actions_t actions_{};
};

} // namespace

OpenFile::OpenFile(const std::string &path, int flags)
    : fd_(open(path.c_str(), flags | O_CLOEXEC, 0644))
{
	if (fd_ < 0)
		fail("open " + path);
}

// Takes ownership of a descriptor that the caller has just obtained. A negative one means that
// call failed, and errno still tells why.
OpenFile::OpenFile(int fd) : fd_(fd)
{
	if (fd_ < 0)
		fail("open");
}

OpenFile::~OpenFile()
{
	close(fd_);
}

ScratchFile::ScratchFile(const std::string &bytes)
    : path_(::testing::TempDir() + "month-XXXXXX")
{
	// mkstemp replaces the X's inside path_ itself, so path_ then holds the real name, which the
	// destructor removes.
	const OpenFile file(mkstemp(path_.data()));
	if (write(file.fd(), bytes.data(), bytes.size()) !=
	    static_cast<ssize_t>(bytes.size()))
		fail("write " + path_);
}

ScratchFile::~ScratchFile()
{
	(void)unlink(path_.c_str());
}

// Reads on from the current offset and moves it to the end. A child given this descriptor shares
// the offset, so this shows what the child left unread.
std::string
rest_of(const OpenFile &file)
{
	std::string rest;
	char buffer[4096];
	ssize_t got;
	while ((got = read(file.fd(), buffer, sizeof buffer)) > 0)
		rest.append(buffer, static_cast<std::size_t>(got));
	return rest;
}

MonthProcess::MonthProcess(Launch launch) : launch_(std::move(launch))
{
	// A child that stops reading early must not kill the test.
	(void)std::signal(SIGPIPE, SIG_IGN);

	// All three pipes are made even if the child gets something else as a stream. An output pipe
	// that it does not get has no writer left after the spawn, so pump finds its end at once.
	auto [in_read, in_write] = open_pipe(false);
	auto [out_read, out_write] = open_pipe(true);
	auto [err_read, err_write] = open_pipe(true);
	in_fd_ = in_write;
	out_fd_ = out_read;
	err_fd_ = err_read;

	SpawnActions actions;
	actions.connect(0, launch_.stdin_kind, in_read, launch_.stdin_fd);
	actions.connect(1, launch_.stdout_kind, out_write, launch_.stdout_fd);
	actions.connect(2, Stream::pipe, err_write, -1);
	int report_write = -1;
	if (launch_.measure_peak_memory) {
		auto [report_read, write_end] = open_pipe(true);
		report_fd_ = report_read;
		report_write = write_end;
		actions.connect(report_target, Stream::pipe, report_write, -1);
	}

	// The child gets the default SIGPIPE back, as a shell would give,
	// unless the test asks otherwise.
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t defaults;
	// Left empty, the set lets the child inherit the SIG_IGN set above, since an ignored signal
	// stays ignored across exec.
	sigemptyset(&defaults);
	if (!launch_.ignore_sigpipe)
		sigaddset(&defaults, SIGPIPE);
	posix_spawnattr_setsigdefault(&attributes, &defaults);
	// Its own process group, so that a run out of time ends whole.
	posix_spawnattr_setpgroup(&attributes, 0);
	// The two settings above take effect only if their flags are set here.
	posix_spawnattr_setflags(&attributes,
				 POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

	std::vector<std::string> words = command_line(launch_);
	// The extra element stays null and ends the list. The pointers lead into words, which must
	// stay unchanged until the spawn is done.
	std::vector<char *> argv(words.size() + 1, nullptr);
	std::transform(words.begin(), words.end(), argv.begin(),
		       [](std::string &word) { return word.data(); });

	started_ = std::chrono::steady_clock::now();
	pid_t child = -1;
	const int spawned = posix_spawnp(&child, argv[0], actions.get(),
					 &attributes, argv.data(), environ);
	posix_spawnattr_destroy(&attributes);
	// The parent has to drop the child's ends: while it held a writing end itself, the output
	// pipes would not come to their end.
	close(in_read);
	close(out_write);
	close(err_write);
	close_fd(report_write);
	if (spawned != 0) {
		// posix_spawnp returns its error number, while fail looks in errno.
		errno = spawned;
		fail(std::string("posix_spawnp ") + argv[0]);
	}
	pid_ = child;
	// Nobody reads this pipe then. Closing it makes input_pending false, so pump does not try to
	// write.
	if (launch_.stdin_kind != Stream::pipe)
		close_fd(in_fd_);
}

MonthProcess::~MonthProcess()
{
	// The negative number addresses the whole process group, wrapper and emulator included.
	// Reaping afterwards leaves no zombie behind.
	if (!reaped_ && pid_ > 0) {
		kill(-pid_, SIGKILL);
		reap(0);
	}
	close_fd(in_fd_);
	close_fd(out_fd_);
	close_fd(err_fd_);
	close_fd(report_fd_);
}

bool
MonthProcess::input_pending() const
{
	return in_fd_ >= 0 && piece_ < launch_.input.size();
}

void
MonthProcess::close_input()
{
	close_fd(in_fd_);
}

// Moves bytes both ways until standard output holds `output_wanted`
// bytes, or until the child has closed its outputs, or the deadline.
void
MonthProcess::pump(std::chrono::steady_clock::time_point deadline,
		   std::size_t output_wanted)
{
	while (outcome_.out.size() < output_wanted &&
	       (out_fd_ >= 0 || err_fd_ >= 0)) {
		// Closing is what gives the child its end of input, once the last piece has gone out.
		if (!input_pending() && !launch_.hold_input_open)
			close_input();
		const auto left =
		    std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			return;

		// poll ignores negative descriptors and reports no events for them, so closed streams and
		// finished input need no special case.
		pollfd fds[3] = {{out_fd_, POLLIN, 0},
				 {err_fd_, POLLIN, 0},
				 {input_pending() ? in_fd_ : -1, POLLOUT, 0}};
		if (poll(fds, 3, static_cast<int>(left.count())) < 0) {
			if (errno == EINTR)
				continue;
			fail("poll");
		}

		// Tests for any event, not just POLLIN: a hang-up without data must reach drain too, or
		// the descriptor would stay open and the loop would spin.
		if (fds[0].revents != 0)
			drain(out_fd_, outcome_.out);
		if (fds[1].revents != 0)
			drain(err_fd_, outcome_.err);
		if (fds[2].revents != 0) {
			const Piece &piece = launch_.input[piece_];
			const ssize_t put =
			    write(in_fd_, piece.bytes.data() + sent_bytes_,
				  piece.bytes.size() - sent_bytes_);
			if (put < 0 && errno != EAGAIN) {
				// The child stopped reading: the rest is moot.
				close_input();
				continue;
			}
			if (put > 0)
				sent_bytes_ += static_cast<std::size_t>(put);
			// A write may take only part of a piece. For "ab" with times 3, sent_bytes_ reaches 2
			// three times, sent_times_ goes 1, 2, 3, and then piece_ moves on. An empty piece is
			// complete at once.
			if (sent_bytes_ == piece.bytes.size()) {
				sent_bytes_ = 0;
				if (++sent_times_ >= piece.times) {
					sent_times_ = 0;
					++piece_;
				}
			}
		}
	}
}

// Returns all output so far: possibly more than size, or less if time ran out or the outputs
// closed.
std::string
MonthProcess::read_output(std::size_t size, std::chrono::milliseconds wait)
{
	pump(std::chrono::steady_clock::now() + wait, size);
	return outcome_.out;
}

bool
MonthProcess::running()
{
	reap(WNOHANG);
	return !reaped_;
}

bool
MonthProcess::ends_within(std::chrono::milliseconds wait)
{
	// The largest size cannot be reached, so only closed outputs or the deadline stop pump.
	pump(std::chrono::steady_clock::now() + wait,
	     static_cast<std::size_t>(-1));
	if (out_fd_ >= 0 || err_fd_ >= 0)
		return false;
	// Both outputs closed: the program is ending.
	reap(0);
	return true;
}

void
MonthProcess::close_output()
{
	close_fd(out_fd_);
}

void
MonthProcess::reap(int options)
{
	// Once reaped, the process number may belong to another process, so it must not be waited for
	// again.
	if (reaped_)
		return;
	int status = 0;
	pid_t done;
	do
		done = waitpid(pid_, &status, options);
	while (done < 0 && errno == EINTR);
	// With WNOHANG, waitpid gives 0 while the child still runs; nothing is recorded then.
	if (done != pid_)
		return;
	reaped_ = true;
	outcome_.seconds = std::chrono::duration<double>(
			       std::chrono::steady_clock::now() - started_)
			       .count();
	// Must come before the status is decoded, because the child waited for here is peak_memory and
	// its report replaces the status.
	if (report_fd_ >= 0)
		read_report(status);
	if (WIFEXITED(status))
		outcome_.exit_status = WEXITSTATUS(status);
	if (WIFSIGNALED(status))
		outcome_.signal = WTERMSIG(status);
}

// peak_memory has ended: its report holds the program's own wait
// status and peak, unless it was killed.
void
MonthProcess::read_report(int &status)
{
	char report[64];
	const ssize_t got = read(report_fd_, report, sizeof report);
	close_fd(report_fd_);
	// A failed read counts as empty text. No number can then be taken from it, and status keeps
	// the value from waitpid.
	std::istringstream fields(std::string(
	    report, static_cast<std::size_t>(std::max<ssize_t>(got, 0))));
	int reported_status = 0;
	if (fields >> reported_status >> outcome_.peak_rss_kib)
		status = reported_status;
}

Outcome
MonthProcess::finish(const std::string &more)
{
	if (!more.empty())
		launch_.input.push_back({more, 1});
	launch_.hold_input_open = false;
	// Counted from the start of the process, so time spent in earlier steps such as read_output
	// uses up the same limit.
	const auto deadline = started_ + launch_.time_limit;
	pump(deadline, static_cast<std::size_t>(-1));
	close_input();
	// An output still open after pump means that the deadline passed. The group is killed first,
	// or the blocking reap might wait for ever.
	if (out_fd_ >= 0 || err_fd_ >= 0) {
		outcome_.timed_out = true;
		kill(-pid_, SIGKILL);
	}
	reap(0);
	return outcome_;
}

Outcome
run_month(Launch launch)
{
	return MonthProcess(std::move(launch)).finish();
}

Outcome
run_month(const std::string &input)
{
	Launch launch;
	launch.input.push_back({input, 1});
	return run_month(std::move(launch));
}

void
expect_answer(const Outcome &outcome, const std::string &answer)
{
	SCOPED_TRACE(std::string("the dialogue's texts as ") +
		     month_texts::file + " writes them");
	EXPECT_FALSE(outcome.timed_out);
	EXPECT_EQ(outcome.out, dialogue(answer));
	EXPECT_EQ(outcome.err, "");
	EXPECT_EQ(outcome.exit_status, 0);
	EXPECT_EQ(outcome.signal, 0);
}

void
expect_read_error(const Outcome &outcome, const std::string &reason)
{
	SCOPED_TRACE(std::string("the prompt as ") + month_texts::file +
		     " writes it");
	EXPECT_FALSE(outcome.timed_out);
	EXPECT_EQ(outcome.out, prompt_line);
	EXPECT_EQ(outcome.err, "month: read error: " + reason + line_end);
	EXPECT_EQ(outcome.exit_status, 1);
}

// Makes bytes visible in test messages: "7\n" becomes 7\x0a, as 0x0a splits into the digits 0 and
// a. Backslashes are doubled, so an escape cannot be confused with the same characters in the
// text.
std::string
printable(const std::string &text)
{
	std::string shown;
	for (const char c : text) {
		// Where char is signed, a byte such as 0xff would be negative and give a wrong index into
		// hex.
		const auto byte = static_cast<unsigned char>(c);
		if (c == '\\') {
			shown += "\\\\";
		} else if (byte >= 0x20 && byte < 0x7f) {
			shown += c;
		} else {
			const char *const hex = "0123456789abcdef";
			shown += "\\x";
			shown += hex[byte >> 4];
			shown += hex[byte & 0xf];
		}
	}
	return shown;
}

} // namespace month_test
