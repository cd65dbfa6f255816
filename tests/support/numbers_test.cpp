// Number conversion.
#include "support/numbers.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace sinkmark {
namespace {

struct IntegerCase {
  const char* token;
  NumberStatus status;
  // Compared only when the status is ok; in the other rows the 0 is a filler.
  std::int32_t value;
};

// The whole token must be a number: "12.5" is not cut to 12, and "12x" is not read as far as it
// goes. A well-formed integer too large for 32 bits is reported apart from text that is no number.
TEST(ParseInteger, AcceptsOnlyWholeSignedDecimalTokens) {
  // The lowest value is written as -2147483647 - 1 because 2147483648, before the minus is
  // applied, does not fit a 32-bit int.
  const std::vector<IntegerCase> cases = {
      {"0", NumberStatus::ok, 0},
      {"+17", NumberStatus::ok, 17},
      {"-17", NumberStatus::ok, -17},
      {"2147483647", NumberStatus::ok, 2147483647},
      {"-2147483648", NumberStatus::ok, -2147483647 - 1},
      {"2147483648", NumberStatus::out_of_range, 0},
      {"-99999999999", NumberStatus::out_of_range, 0},
      {"12.5", NumberStatus::not_a_number, 0},
      {"12x", NumberStatus::not_a_number, 0},
      {"+-3", NumberStatus::not_a_number, 0},
      {"+", NumberStatus::not_a_number, 0},
      {"0x10", NumberStatus::not_a_number, 0},
      {"", NumberStatus::not_a_number, 0},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.token);
    std::int32_t value = 0;
    EXPECT_EQ(parse_integer(c.token, value), c.status);
    // After a failure the value is not looked at, so callers cannot take from these cases what it
    // holds then.
    if (c.status == NumberStatus::ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

struct RealCase {
  const char* token;
  NumberStatus status;
  float value;
};

TEST(ParseReal, TakesTheNearest32BitRealOfADecimalToken) {
  // Near 9999 neighbouring floats lie about 0.00098 apart, so -9999.0004 reads as exactly -9999,
  // being less than half a step away. Too small and too large are treated differently: 1e-50
  // becomes 0 and is accepted, while 1e39 lies beyond the largest float and is out of range. The
  // words for NaN and infinity are refused although standard conversions take them.
  const std::vector<RealCase> cases = {
      {"152.25", NumberStatus::ok, 152.25f},
      {"+2", NumberStatus::ok, 2.0f},
      {"-9.999e3", NumberStatus::ok, -9999.0f},
      {"-9999.0004", NumberStatus::ok, -9999.0f},
      {".5", NumberStatus::ok, 0.5f},
      {"5.", NumberStatus::ok, 5.0f},
      {"1E2", NumberStatus::ok, 100.0f},
      {"1e-50", NumberStatus::ok, 0.0f},
      {"1e39", NumberStatus::out_of_range, 0},
      {"nan", NumberStatus::not_a_number, 0},
      {"inf", NumberStatus::not_a_number, 0},
      {"-infinity", NumberStatus::not_a_number, 0},
      {"0x1p3", NumberStatus::not_a_number, 0},
      {"12.5x", NumberStatus::not_a_number, 0},
      {"1e", NumberStatus::not_a_number, 0},
      {".", NumberStatus::not_a_number, 0},
      {"--1", NumberStatus::not_a_number, 0},
      {"+-1", NumberStatus::not_a_number, 0},
      {"1.2.3", NumberStatus::not_a_number, 0},
      // Eight significant digits are not exact as a 32-bit real: rounded once, not twice.
      {"16.777217", NumberStatus::ok, 16.777217864990234f},
      {"-1677721.7", NumberStatus::ok, -1677721.75f},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(c.token);
    // No row expects -1, so a result that was never stored cannot pass for a real one, as a
    // starting value of 0 could for 1e-50.
    float value = -1;
    EXPECT_EQ(parse_real(c.token, value), c.status);
    if (c.status == NumberStatus::ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

std::string fixed_text(float value, int decimals) {
  std::array<char, FIXED_TEXT> text{};
  // The result of format_fixed marks where the text ends, so no terminating zero is relied on.
  return std::string(text.data(), format_fixed(text.data(), value, decimals));
}

// The reference for format_fixed. The widening to double is exact, so snprintf rounds the float's
// true value; the buffer must also have room for the terminating zero, or the text would be cut.
std::string printf_text(float value, int decimals) {
  std::array<char, FIXED_TEXT> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, static_cast<double>(value));
  return text.data();
}

TEST(FormatFixed, GivesPrintfDigits) {
  // 0.03125 and 0.09375 are exact in binary and lie midway between two results, so the even last
  // digit wins: 0.0312 and 0.0938. A negative value that rounds to zero keeps its sign.
  const std::vector<std::pair<float, const char*>> cases = {
      {0.0f, "0.0000"},     {-0.0f, "-0.0000"}, {-0.00001f, "-0.0000"}, {0.03125f, "0.0312"},
      {0.09375f, "0.0938"}, {-2.5f, "-2.5000"}, {9999.0f, "9999.0000"}, {1e10f, "10000000000.0000"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(fixed_text(value, 4), text);
  }
  // With no decimals the ties behave alike, 2.5 going down to 2 and 3.5 up to 4, and no point is
  // written.
  EXPECT_EQ(fixed_text(2.5f, 0), "2");
  EXPECT_EQ(fixed_text(3.5f, 0), "4");
}

// Random bit patterns reach every magnitude, past the exact products too;
// random binary fractions reach the ties.
TEST(FormatFixed, AgreesWithPrintfOnRandomValues) {
  // The seed is fixed and the generator's sequence is set by the standard, so a failure comes back
  // on the next run.
  std::mt19937 random(20261218);
  std::vector<float> values = {3e14f, 1e15f, -3.4028235e38f, 1e-45f};
  for (int i = 0; i < 100000; ++i) {
    values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    // An integer below 2^24 fits a float exactly, and dividing it by a power of two up to 2^39
    // stays exact, so many of these values end in a 5 right at the rounding place.
    values.push_back(
        std::ldexp(static_cast<float>(random() % (1u << 24)), -static_cast<int>(random() % 40)));
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Random bits also form infinities and NaNs, which are passed over.
    if (!std::isfinite(values[i])) continue;
    const int decimals = static_cast<int>(i % (MOST_FIXED_DECIMALS + 1));
    // ASSERT stops at the first mismatch, which keeps a broken formatter from reporting thousands
    // of them. The hexfloat shows the exact value.
    ASSERT_EQ(fixed_text(values[i], decimals), printf_text(values[i], decimals))
        << std::hexfloat << values[i] << " with " << decimals << " decimals";
  }
}

std::string fixed4_text_of(std::string_view decimal) {
  float value = 0;
  // An empty decimal skips the parse, and value stays 0.
  EXPECT_TRUE(decimal.empty() || parse_short_decimal(decimal.begin(), decimal.end(), value));
  std::array<char, FIXED_TEXT> text{};
  return std::string(text.data(), format_fixed4_of_decimal(text.data(), decimal, value));
}

// Copied or made, the digits are those of the float the decimal reads as.
TEST(FormatFixed4OfDecimal, GivesTheDigitsOfTheDecimalsFloat) {
  // Below 1024 floats lie at most 2^-14, about 0.00006, apart, so a decimal of up to four places
  // comes back unchanged. From 1024 the step doubles: 1024.003 is held as about 1024.00305 and
  // must print as 1024.0031, so copying its digits would be wrong. Leading zeros go, and missing
  // digits on either side of the point are filled in.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"0", "0.0000"},       {"-0", "-0.0000"},          {"-0.00", "-0.0000"},
      {"007.50", "7.5000"},  {".5", "0.5000"},           {"5.", "5.0000"},
      {"-.5", "-0.5000"},    {"1023.999", "1023.9990"},  {"-999.9999", "-999.9999"},
      {"1024", "1024.0000"}, {"1024.003", "1024.0031"},  {"000999.9", "999.9000"},
      {"4.12345", "4.1234"}, {"16777.21", "16777.2109"}, {"9999999", "9999999.0000"},
  };
  for (const auto& [decimal, text] : cases) {
    SCOPED_TRACE(decimal);
    EXPECT_EQ(fixed4_text_of(decimal), text);
  }
  std::array<char, FIXED_TEXT> text{};
  // With no decimal to copy from, the digits must come from the value.
  EXPECT_EQ(std::string(text.data(), format_fixed4_of_decimal(text.data(), "", -2.5f)), "-2.5000");
}

// Every decimal of seven digits near 0, around 1000 and on both sides of 1024, and
// a stride across the range, against format_fixed of the float.
TEST(FormatFixed4OfDecimal, AgreesWithFormatFixedAcrossTheCopiedRange) {
  // Decimals as digits and places: four places below 1000, three above.
  std::vector<std::pair<std::int32_t, int>> decimals;
  // Four places make these 0.0000 to 1.9999. The next two loops give 998.0000 to 999.9999 and
  // 1000.000 to 1099.999, which crosses 1024.
  for (std::int32_t n = 0; n < 20000; ++n) decimals.emplace_back(n, 4);
  for (std::int32_t n = 9980000; n < 10000000; ++n) decimals.emplace_back(n, 4);
  for (std::int32_t n = 1000000; n < 1100000; ++n) decimals.emplace_back(n, 3);
  // The stride of 13 shares no factor with 10, so the last digits vary along the way.
  for (std::int32_t n = 0; n < 10000000; n += 13) decimals.emplace_back(n, 4);
  for (const auto& [digits, places] : decimals) {
    // Zero is tried with a minus too, as the sign of -0.0000 must survive.
    for (const bool negative : {false, true}) {
      std::array<char, 32> decimal{};
      char* end = decimal.data();
      if (negative) *end++ = '-';
      std::int32_t scale = 1;
      for (int place = 0; place < places; ++place) scale *= 10;
      end = std::to_chars(end, decimal.data() + decimal.size(), digits / scale).ptr;
      *end++ = '.';
      // Digits are taken from the highest place down so that inner zeros are kept. For 10203 with
      // four places the scale is 10000: the whole part is 1, the rest 203 gives 0, 2, 0, 3, and
      // the text is 1.0203.
      for (std::int32_t place = scale / 10, rest = digits % scale; place > 0;
           rest %= place, place /= 10) {
        *end++ = static_cast<char>('0' + rest / place);
      }
      const std::string_view text(decimal.data(), static_cast<std::size_t>(end - decimal.data()));
      float value = 0;
      ASSERT_TRUE(parse_short_decimal(text.begin(), text.end(), value)) << text;
      // The expected text comes from format_fixed, which is itself held to printf above, so a
      // fault there would show in those tests first.
      ASSERT_EQ(fixed4_text_of(text), fixed_text(value, 4)) << text;
    }
  }
}

TEST(ParseCount, ReadsLikeTheStandardConversionButClamps) {
  // Leading blanks and one sign are taken, then digits up to the first other character, as atoi
  // does. Text without a number gives 0, which a caller cannot tell from a written 0. Values
  // beyond 32 bits become the nearest limit, a case that atoi leaves undefined.
  const std::vector<std::pair<const char*, std::int32_t>> cases = {
      {"3", 3},
      {"  7", 7},
      {"\t+2", 2},
      {"-4", -4},
      {"5abc", 5},
      {"abc", 0},
      {"", 0},
      {"- 3", 0},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto& [text, count] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_count(text), count);
  }
}

}  // namespace
}  // namespace sinkmark
