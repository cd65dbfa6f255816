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
  std::int32_t value;
};

TEST(ParseInteger, AcceptsOnlyWholeSignedDecimalTokens) {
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
    float value = -1;
    EXPECT_EQ(parse_real(c.token, value), c.status);
    if (c.status == NumberStatus::ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

std::string fixed_text(float value, int decimals) {
  std::array<char, FIXED_TEXT> text{};
  return std::string(text.data(), format_fixed(text.data(), value, decimals));
}

std::string printf_text(float value, int decimals) {
  std::array<char, FIXED_TEXT> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, static_cast<double>(value));
  return text.data();
}

TEST(FormatFixed, GivesPrintfDigits) {
  const std::vector<std::pair<float, const char*>> cases = {
      {0.0f, "0.0000"},     {-0.0f, "-0.0000"}, {-0.00001f, "-0.0000"}, {0.03125f, "0.0312"},
      {0.09375f, "0.0938"}, {-2.5f, "-2.5000"}, {9999.0f, "9999.0000"}, {1e10f, "10000000000.0000"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(fixed_text(value, 4), text);
  }
  EXPECT_EQ(fixed_text(2.5f, 0), "2");
  EXPECT_EQ(fixed_text(3.5f, 0), "4");
}

// Random bit patterns reach every magnitude, past the exact products too;
// random binary fractions reach the ties.
TEST(FormatFixed, AgreesWithPrintfOnRandomValues) {
  std::mt19937 random(20261218);
  std::vector<float> values = {3e14f, 1e15f, -3.4028235e38f, 1e-45f};
  for (int i = 0; i < 100000; ++i) {
    values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    values.push_back(
        std::ldexp(static_cast<float>(random() % (1u << 24)), -static_cast<int>(random() % 40)));
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) continue;
    const int decimals = static_cast<int>(i % (MOST_FIXED_DECIMALS + 1));
    ASSERT_EQ(fixed_text(values[i], decimals), printf_text(values[i], decimals))
        << std::hexfloat << values[i] << " with " << decimals << " decimals";
  }
}

TEST(ParseCount, ReadsLikeTheStandardConversionButClamps) {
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
