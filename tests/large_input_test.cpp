// Gigantic input, streamed through a pipe: the answer must follow the
// reading rules, and the program's memory must stay flat.
#include "month_process.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace month_test {
namespace {

constexpr std::size_t mebibyte = std::size_t{1} << 20;

struct LargeCase {
	const char *name;
	char filler;
	std::size_t mebibytes;
	std::string tail;
	std::string answer;
	// libc++ gathers the digits of a number in memory before it
	// converts them: the memory of a digit run is its, not ours.
	bool digit_run = false;
};

void
expect_flat_answer(const LargeCase &c)
{
	Launch launch;
	launch.input = {{std::string(mebibyte, c.filler), c.mebibytes},
			{c.tail, 1}};
	launch.measure_peak_memory = true;
	launch.time_limit = std::chrono::seconds(600);
	const Outcome outcome = run_month(launch);

	std::printf("%s: %zu MiB in %.2f s, peak resident memory %ld KiB\n",
		    c.name, c.mebibytes, outcome.seconds, outcome.peak_rss_kib);
	(void)std::fflush(stdout);
	expect_answer(outcome, c.answer);
	EXPECT_GT(outcome.peak_rss_kib, 0);
	if (c.digit_run && MONTH_TEST_DIGITS_IN_MEMORY)
		std::printf("%s: this standard library keeps the digits in "
			    "memory; the peak is not bounded here\n",
			    c.name);
	else
		EXPECT_LE(outcome.peak_rss_kib, MONTH_TEST_PEAK_RSS_LIMIT_KIB);
}

TEST(LargeInput, GibibyteOfWhiteSpaceThenAMonth)
{
	expect_flat_answer({"white space", ' ', 1024, "7\n", "July"});
}

TEST(LargeInput, LeadingZerosNeverOverflow)
{
	expect_flat_answer({"zeros", '0', 256, "7\n", "July", true});
}

TEST(LargeInput, EndlessNinesAreNoMonth)
{
	expect_flat_answer({"nines", '9', 64, "\n", fallback, true});
}

// With too little memory for the digits, where the library gathers them,
// the failure is reported: never an answer.
TEST(LargeInput, ZerosBeyondTheAddressSpaceAreNeverAnAnswer)
{
	if (MONTH_TEST_ADDRESS_SPACE_LIMIT_MIB == 0)
		GTEST_SKIP()
		    << "this build sets no limit "
		       "(MONTH_TEST_ADDRESS_SPACE_LIMIT_MIB is 0): its "
		       "sanitizers or emulator need far more memory";
	if (std::getenv("MONTH_TEST_WRAPPER") != nullptr)
		GTEST_SKIP() << "the wrapper's own memory would count";
	constexpr std::size_t megabyte = 1000000;
	Launch launch;
	launch.input = {{std::string(megabyte, '0'), 100}, {"7\n", 1}};
	launch.address_space_limit_kib =
	    long{MONTH_TEST_ADDRESS_SPACE_LIMIT_MIB} * 1024;
	launch.time_limit = std::chrono::seconds(600);
	const Outcome outcome = run_month(launch);
	if (MONTH_TEST_DIGITS_IN_MEMORY)
		expect_read_error(outcome, "Cannot allocate memory");
	else
		expect_answer(outcome, "July");
}

} // namespace
} // namespace month_test
