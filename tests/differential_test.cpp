// Holds the built program against a model of its reading rules over
// thousands of generated inputs.
#include "month_process.hpp"

#include "month_texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>

namespace month_test {
namespace {

bool
is_white_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
	       c == '\r';
}

bool
is_digit(char c)
{
	return c >= '0' && c <= '9';
}

// The answer the reading rules call for: white space skipped, then an
// optional sign and decimal digits, clamped to the 32-bit range; no
// digit at all reads as 0.
std::string
model_answer(const std::string &input)
{
	std::size_t at = 0;
	while (at < input.size() && is_white_space(input[at]))
		++at;
	bool negative = false;
	if (at < input.size() && (input[at] == '+' || input[at] == '-')) {
		negative = input[at] == '-';
		++at;
	}
	// Past 2^32 the value is far out of range; stop it growing there.
	const std::int64_t cap = std::int64_t{1} << 32;
	std::int64_t magnitude = 0;
	for (; at < input.size() && is_digit(input[at]); ++at)
		magnitude = std::min(cap, magnitude * 10 + (input[at] - '0'));
	const std::int64_t value = negative ? -magnitude : magnitude;
	const std::int64_t month =
	    std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX);
	if (month >= 1 && month <= 12)
		return month_texts::months.at(
		    static_cast<std::size_t>(month - 1));
	return fallback;
}

// Inputs built from the pieces that the rules treat differently.
class InputGenerator {
      public:
	explicit InputGenerator(unsigned seed) : random_(seed) {}

	std::string next()
	{
		std::string input;
		const int parts = pick(1, 4);
		for (int i = 0; i < parts; ++i)
			input += part();
		return input;
	}

      private:
	int pick(int low, int high)
	{
		return std::uniform_int_distribution<int>(low, high)(random_);
	}

	std::string one_of(std::initializer_list<const char *> choices)
	{
		const int index = pick(0, static_cast<int>(choices.size()) - 1);
		return *(choices.begin() + index);
	}

	std::string white_space()
	{
		std::string run;
		for (int n = pick(0, 4); n > 0; --n)
			run += " \t\n\v\f\r"[pick(0, 5)];
		return run;
	}

	std::string number()
	{
		std::string text;
		if (pick(0, 2) == 0)
			text += pick(0, 1) == 0 ? '+' : '-';
		if (pick(0, 3) == 0)
			text += std::string(
			    static_cast<std::size_t>(pick(1, 12)), '0');
		switch (pick(0, 3)) {
		case 0:
		case 1:
			text += std::to_string(pick(0, 13));
			break;
		case 2:
			text +=
			    one_of({"2147483647", "2147483648", "2147483649",
				    "2147483646", "4294967295", "4294967296",
				    "4294967297", "4294967298", "4294967308"});
			break;
		default:
			for (int n = pick(1, 25); n > 0; --n)
				text += static_cast<char>('0' + pick(0, 9));
			break;
		}
		return text;
	}

	std::string junk()
	{
		std::string bytes;
		for (int n = pick(1, 3); n > 0; --n) {
			if (pick(0, 1) == 0)
				bytes +=
				    one_of({"x", ".", ",", "+", "-", "e", "a",
					    "\xef\xbc\x93", "\x1b[2J"});
			else
				bytes += static_cast<char>(pick(0, 255));
		}
		return bytes;
	}

	std::string part()
	{
		switch (pick(0, 5)) {
		case 0:
			return white_space();
		case 1:
			return junk();
		default:
			return white_space() + number();
		}
	}

	std::mt19937 random_;
};

unsigned
setting(const char *name, unsigned otherwise)
{
	const char *text = std::getenv(name);
	return text != nullptr
		   ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
		   : otherwise;
}

TEST(Differential, ProgramAgreesWithTheModelOfTheReadingRules)
{
	const unsigned seed = setting("MONTH_DIFFERENTIAL_SEED", 20261220);
	const unsigned count = setting("MONTH_DIFFERENTIAL_INPUTS", 3000);
	InputGenerator generator(seed);
	unsigned months_seen = 0;
	for (unsigned i = 0; i < count; ++i) {
		const std::string input = generator.next();
		const std::string expected = model_answer(input);
		const Outcome outcome = run_month(input);
		ASSERT_EQ(outcome.out, dialogue(expected))
		    << "seed " << seed << ", input " << i << ": \""
		    << printable(input) << "\"";
		ASSERT_EQ(outcome.err, "");
		ASSERT_EQ(outcome.exit_status, 0);
		if (expected != fallback)
			++months_seen;
	}
	// The generator must reach the months, not only the fallback.
	EXPECT_GT(months_seen, count / 10);
}

} // namespace
} // namespace month_test
