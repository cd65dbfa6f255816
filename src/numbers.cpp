// Conversion of tokens to numbers.
#include "numbers.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

namespace sinkmark {

namespace {

// Turns tokens into numbers and tells why a token fails. parse_integer demands that the whole
// token be a number, while parse_count takes the digits it finds and has no failure result. The
// real_out_of_range overloads are the second step of parse_real, reached when from_chars reports a
// range error.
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
  // For a float, 1e39 is finite as a double but above the largest float, so it is out of range;
  // 1e-50 passes and becomes 0.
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
  // Tested before the range error, so that 99999999999x, whose digits overflow, is not a number
  // rather than out of range.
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

std::int32_t parse_count(const char* text) {
  // The cap keeps magnitude * 10 plus a digit within 64 bits however many digits follow.
  // 3000000000 stays below it and is clamped to 2147483647 at the end.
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

}  // namespace sinkmark
