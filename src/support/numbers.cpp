// Conversion of tokens to numbers.
#include "support/numbers.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace sinkmark {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A leading plus sign, which from_chars does not take, when a digit or a point follows it.
std::string_view without_plus(std::string_view token) {
  if (token.size() > 1 && token.front() == '+' && (is_digit(token[1]) || token[1] == '.')) {
    token.remove_prefix(1);
  }
  return token;
}

// strtod tells an underflow (a tiny or zero result) from an overflow.
template <typename Real>
NumberStatus nearest_in_range(std::string_view token, Real& value) {
  const std::string text(token);
  const double wide = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(wide) || std::fabs(wide) > std::numeric_limits<Real>::max()) {
    return NumberStatus::out_of_range;
  }
  value = static_cast<Real>(wide);
  return NumberStatus::ok;
}

}  // namespace

NumberStatus parse_integer(std::string_view token, std::int32_t& value) {
  token = without_plus(token);
  if (token.empty() || !(is_digit(token.front()) || token.front() == '-')) {
    return NumberStatus::not_a_number;
  }
  const char* last = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), last, value);
  if (ptr != last) return NumberStatus::not_a_number;
  if (ec == std::errc::result_out_of_range) return NumberStatus::out_of_range;
  return ec == std::errc{} ? NumberStatus::ok : NumberStatus::not_a_number;
}

NumberStatus real_out_of_range(std::string_view token, float& value) {
  return nearest_in_range(token, value);
}

NumberStatus real_out_of_range(std::string_view token, double& value) {
  return nearest_in_range(token, value);
}

// A float has 24 significant bits and 10^k is 2^k 5^k with 5^12 below
// 2^28, so the product of the value and 10^k has at most 52 significant bits
// and is exact as a double: rounding it to an integer rounds the exact
// value once. A product of 10^18 or more is left to to_chars.
char* format_fixed(char* first, float value, int decimals) {
  constexpr std::array<std::uint64_t, MOST_FIXED_DECIMALS + 1> POWERS = [] {
    std::array<std::uint64_t, MOST_FIXED_DECIMALS + 1> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& entry : powers) {
      entry = power;
      power *= 10;
    }
    return powers;
  }();
  constexpr double LARGEST_SCALED = 1e18;
  assert(decimals >= 0 && decimals <= MOST_FIXED_DECIMALS);
  const std::uint64_t scale = POWERS[static_cast<std::size_t>(decimals)];
  const double scaled =
      std::nearbyint(std::fabs(static_cast<double>(value)) * static_cast<double>(scale));
  if (!(scaled < LARGEST_SCALED)) {
    return std::to_chars(first, first + FIXED_TEXT, static_cast<double>(value),
                         std::chars_format::fixed, decimals)
        .ptr;
  }
  const auto digits = static_cast<std::uint64_t>(scaled);
  if (std::signbit(value)) *first++ = '-';
  first = std::to_chars(first, first + FIXED_TEXT, digits / scale).ptr;
  if (decimals == 0) return first;
  *first++ = '.';
  std::uint64_t fraction = digits % scale;
  for (int digit = decimals - 1; digit >= 0; --digit) {
    first[digit] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return first + decimals;
}

char* format_fixed4_of_decimal(char* first, std::string_view decimal, float value) {
  constexpr std::ptrdiff_t DECIMALS = 4;
  constexpr std::string_view LIMIT = "1024";
  const char* p = decimal.data();
  const char* const end = p + decimal.size();
  const char* const point = std::find(p, end, '.');
  const char* const fraction = point == end ? end : point + 1;
  if (p == end || end - fraction > DECIMALS) return format_fixed(first, value, DECIMALS);
  char* out = first;
  if (*p == '-') *out++ = *p++;
  while (p < point && *p == '0') ++p;
  const std::string_view whole(p, static_cast<std::size_t>(point - p));
  if (whole.size() > LIMIT.size() || (whole.size() == LIMIT.size() && whole >= LIMIT)) {
    return format_fixed(first, value, DECIMALS);
  }
  out = whole.empty() ? std::fill_n(out, 1, '0') : std::copy(whole.begin(), whole.end(), out);
  *out++ = '.';
  out = std::copy(fraction, end, out);
  return std::fill_n(out, DECIMALS - (end - fraction), '0');
}

std::int32_t parse_count(const char* text) {
  constexpr std::int64_t beyond = std::int64_t{1} << 32;
  while (is_white(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  std::int64_t magnitude = 0;
  for (; is_digit(*text); ++text) magnitude = std::min(magnitude * 10 + (*text - '0'), beyond);
  const std::int64_t count = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      count, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string shortest_real(double value) {
  // Fixed-point text, as the grid header writes its reals, but for values so
  // large or small that exponent notation reads better.
  constexpr double FIXED_BELOW = 1e15;
  constexpr double FIXED_ABOVE = 1e-6;
  const double size = std::fabs(value);
  const bool fixed = size == 0 || (size < FIXED_BELOW && size >= FIXED_ABOVE);
  std::array<char, 64> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value,
                                 fixed ? std::chars_format::fixed : std::chars_format::general)
                       .ptr;
  return std::string(text.data(), end);
}

double decimal_double(float value) {
  std::array<char, 64> text{};
  const char* end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  double wide = 0;
  std::from_chars(text.data(), end, wide);
  return wide;
}

}  // namespace sinkmark
