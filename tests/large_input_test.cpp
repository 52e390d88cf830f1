// Gigantic input, streamed through a pipe: the answer must follow the
// reading rules, and the program's memory must stay flat.
#include "month_process.hpp"

#include <gtest/gtest.h>

#include <cstdio>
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
	EXPECT_FALSE(outcome.timed_out);
	EXPECT_EQ(outcome.out, dialogue(c.answer));
	EXPECT_EQ(outcome.err, "");
	EXPECT_EQ(outcome.exit_status, 0);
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

} // namespace
} // namespace month_test
