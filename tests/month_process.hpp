// Runs the built month program as a child process, feeds its standard
// input and collects everything it did.
#ifndef MONTH_PROCESS_HPP
#define MONTH_PROCESS_HPP

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace month_test {

// Whether the program under test is a Windows one (a .exe), and whether
// an emulator runs it (wine, or qemu for another machine).
extern const bool windows_program;
extern const bool emulated;

// What the program is expected to write for a given answer, with the
// line end of the platform it was built for.
extern const std::string line_end;
extern const std::string prompt_line;
std::string dialogue(const std::string &answer);
extern const std::string fallback;

// How long a run may take before it is killed: a few seconds, or
// MONTH_TEST_TIME_LIMIT_SECONDS seconds for slow surroundings such as valgrind.
std::chrono::seconds default_time_limit();

// A run of bytes sent `times` times over, so that gigabytes of input can
// be streamed from a small piece of memory.
struct Piece {
	std::string bytes;
	std::size_t times = 1;
};

// Where one of the child's standard streams comes from or goes to: a
// pipe to this process, nothing at all, or a descriptor of the test's.
enum class Stream { pipe, closed, descriptor };

// A file opened for a test and closed when the test is done with it.
class OpenFile {
      public:
	OpenFile(const std::string &path, int flags);
	// Takes over `fd`, which a call such as pipe2 has just opened.
	explicit OpenFile(int fd);
	~OpenFile();
	OpenFile(const OpenFile &) = delete;
	OpenFile &operator=(const OpenFile &) = delete;
	int fd() const { return fd_; }

      private:
	int fd_;
};

// A file of the test's own, with a name no other run shares, holding
// `bytes`; removed when the test is done with it.
class ScratchFile {
      public:
	explicit ScratchFile(const std::string &bytes = {});
	~ScratchFile();
	ScratchFile(const ScratchFile &) = delete;
	ScratchFile &operator=(const ScratchFile &) = delete;
	const std::string &path() const { return path_; }

      private:
	std::string path_;
};

// Everything left in `file` from its offset on.
std::string rest_of(const OpenFile &file);

struct Launch {
	std::vector<Piece> input;
	Stream stdin_kind = Stream::pipe;
	Stream stdout_kind = Stream::pipe;
	int stdin_fd = -1;  // for Stream::descriptor
	int stdout_fd = -1; // for Stream::descriptor
	// Keep standard input open once `input` is sent, for a dialogue.
	bool hold_input_open = false;
	// Run the program under peak_memory, to learn its own peak.
	bool measure_peak_memory = false;
	// Leave SIGPIPE ignored in the program, as some callers do.
	bool ignore_sigpipe = false;
	// Limit the program's data segment, or its whole address space, to
	// this many KiB (0: no limit).
	long data_limit_kib = 0;
	long address_space_limit_kib = 0;
	// Limit the size of the files it writes to this many bytes (0: no
	// limit); SIGXFSZ ends it past that.
	long file_size_limit_bytes = 0;
	std::chrono::seconds time_limit = default_time_limit();
};

struct Outcome {
	std::string out;
	std::string err;
	int exit_status = -1; // -1 when the child did not exit by itself
	int signal = 0;       // the signal that ended it, if one did
	bool timed_out = false;
	long peak_rss_kib = 0; // measured only when asked for
	double seconds = 0;
};

class MonthProcess {
      public:
	explicit MonthProcess(Launch launch);
	~MonthProcess();
	MonthProcess(const MonthProcess &) = delete;
	MonthProcess &operator=(const MonthProcess &) = delete;

	// Reads standard output until it holds `size` bytes or `wait` has
	// passed, and returns what has arrived.
	std::string read_output(std::size_t size,
				std::chrono::milliseconds wait);
	bool running();
	int pid() const { return pid_; }
	// Waits, leaving standard input as it is, for the program to end
	// by itself; says whether it did.
	bool ends_within(std::chrono::milliseconds wait);
	// Stops reading standard output, as a reader that went away.
	void close_output();
	// Sends `more`, closes standard input, collects the rest and
	// reaps the child.
	Outcome finish(const std::string &more = {});

      private:
	void pump(std::chrono::steady_clock::time_point deadline,
		  std::size_t output_wanted);
	bool input_pending() const;
	void close_input();
	void reap(int options);
	void read_report(int &status);

	Launch launch_;
	std::chrono::steady_clock::time_point started_;
	int pid_ = -1;
	int in_fd_ = -1;
	int out_fd_ = -1;
	int err_fd_ = -1;
	int report_fd_ = -1;
	std::size_t piece_ = 0;
	std::size_t sent_times_ = 0;
	std::size_t sent_bytes_ = 0;
	Outcome outcome_;
	bool reaped_ = false;
};

// Runs the program once with `input` on a pipe.
Outcome run_month(const std::string &input);
Outcome run_month(Launch launch);

// Checks a whole run that answered: both lines and nothing else, a quiet
// standard error and exit status 0.
void expect_answer(const Outcome &outcome, const std::string &answer);
// Checks a whole run whose input failed: the prompt alone, the reason on
// standard error and exit status 1.
void expect_read_error(const Outcome &outcome, const std::string &reason);

// The bytes of `text`, with the unprintable ones escaped, for messages.
std::string printable(const std::string &text);

} // namespace month_test

#endif
