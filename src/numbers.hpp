// Conversion of tokens to numbers: pure functions from a token to a value or
// the reason it is not one.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace sinkmark {

// The C white space set: blank, tab, line feed, vertical tab, form feed, carriage
// return. A table lookup is one load in the scan loops where a pair of compares is two.
inline constexpr std::array<bool, 256> WHITE = [] {
  std::array<bool, 256> white{};
  for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) white[c] = true;
  return white;
}();
inline bool is_white(char c) {
  return WHITE[static_cast<unsigned char>(c)];
}

enum class NumberStatus { ok, not_a_number, out_of_range };

// A whole token as a 32-bit integer: optional sign, then decimal digits only.
NumberStatus parse_integer(std::string_view token, std::int32_t& value);
// A whole token as the nearest real of the value's type (a 32-bit or a 64-bit
// real): optional sign, digits with an optional fraction, optional exponent.
// nan, inf and hexadecimal are not numbers.
template <typename Real>
NumberStatus parse_real(std::string_view token, Real& value);
// A real token that from_chars found out of range: too small to hold is nearest
// to zero, which is a fine value; too large is out of range.
NumberStatus real_out_of_range(std::string_view token, float& value);
NumberStatus real_out_of_range(std::string_view token, double& value);
// A header-line count from the command line: leading white space and one sign,
// then digits up to the first non-digit; no number gives 0, and a number beyond
// the 32-bit range is clamped to it.
std::int32_t parse_count(const char* text);

template <typename Real>
NumberStatus parse_real(std::string_view token, Real& value) {
  const char* first = token.data();
  const char* last = first + token.size();
  if (last - first > 1 && *first == '+' && first[1] != '-') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (first == last || ptr != last) return NumberStatus::not_a_number;
  // from_chars also takes nan and inf, which are not numbers here.
  if (ec == std::errc{})
    return std::isfinite(value) ? NumberStatus::ok : NumberStatus::not_a_number;
  if (ec == std::errc::result_out_of_range) return real_out_of_range(token, value);
  return NumberStatus::not_a_number;
}

}  // namespace sinkmark
