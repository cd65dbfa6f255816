// Conversion of tokens to numbers: pure functions from a token to a value or
// the reason it is not one.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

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
// The same test as a closure, for the search algorithms: they inline it,
// where given the function they may call through a pointer for every byte.
inline constexpr auto white_byte = [](char c) { return is_white(c); };
// A control byte that is not white space, which no text file holds but
// nearly every binary file does.
inline bool is_control_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && !is_white(c)) || byte == 0x7f;
}

enum class NumberStatus { ok, not_a_number, out_of_range };

// A whole token as a 32-bit integer: optional sign, then decimal digits only.
NumberStatus parse_integer(std::string_view token, std::int32_t& value);
// A whole token as the nearest value of its type (float or double): optional sign, digits with an
// optional fraction, optional exponent. nan, inf and hexadecimal are not numbers.
template <typename Real>
NumberStatus parse_real(std::string_view token, Real& value);
// A floating-point token that from_chars found out of range: too small to hold is nearest
// to zero, which is a fine value; too large is out of range.
NumberStatus real_out_of_range(std::string_view token, float& value);
NumberStatus real_out_of_range(std::string_view token, double& value);
// A header-line count from the command line: leading white space and one sign,
// then digits up to the first non-digit; no number gives 0, and a number beyond
// the 32-bit range is clamped to it.
std::int32_t parse_count(const char* text);

// A float in fixed notation with 0 to MOST_FIXED_DECIMALS decimals, the
// digits that printf's "%.*f" gives: the exact value rounded to the nearest,
// ties to even. Writes at most FIXED_TEXT characters from first (39 digits of
// the largest value, sign, point and decimals); returns their end.
inline constexpr int MOST_FIXED_DECIMALS = 12;
inline constexpr std::size_t FIXED_TEXT = 64;
char* format_fixed(char* first, float value, int decimals);
// The "%.4f" text of the float that parse_short_decimal reads from decimal.
// Where the decimal has at most four decimals and lies below 1024 in
// magnitude, these are its own digits: the float lies within 2^-15 of it, so
// nearer to it than to any other multiple of 0.0001. They are then copied,
// without leading zeros and padded to four decimals; otherwise, and for an
// empty decimal, format_fixed makes them from value.
char* format_fixed4_of_decimal(char* first, std::string_view decimal, float value);

// Most values of a grid have a sign, at most seven digits and a point. As
// digits m and k decimals, m and 10^k are then exact floats, and their
// quotient, rounded once, is the nearest float to the decimal number.
// False for any other token, which from_chars then reads.
inline bool parse_short_decimal(const char* first, const char* last, float& value) {
  constexpr int MOST_DIGITS = 7;
  constexpr std::array<float, MOST_DIGITS + 1> POWERS = {1e0f, 1e1f, 1e2f, 1e3f,
                                                         1e4f, 1e5f, 1e6f, 1e7f};
  const bool negative = first < last && *first == '-';
  if (negative) ++first;
  std::int32_t digits = 0;
  int count = 0;
  int decimals = -1;
  for (; first < last; ++first) {
    const char c = *first;
    if (c >= '0' && c <= '9') {
      if (++count > MOST_DIGITS) return false;
      digits = digits * 10 + (c - '0');
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return false;
    }
  }
  if (count == 0) return false;
  const float magnitude = static_cast<float>(digits) / POWERS[decimals > 0 ? decimals : 0];
  value = negative ? -magnitude : magnitude;
  return true;
}

template <typename Real>
NumberStatus parse_real(std::string_view token, Real& value) {
  const char* first = token.data();
  const char* last = first + token.size();
  if (last - first > 1 && *first == '+' && first[1] != '-') ++first;
  if constexpr (std::is_same_v<Real, float>) {
    if (parse_short_decimal(first, last, value)) return NumberStatus::ok;
  }
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (first == last || ptr != last) return NumberStatus::not_a_number;
  // from_chars also takes nan and inf, which are not numbers here.
  if (ec == std::errc{})
    return std::isfinite(value) ? NumberStatus::ok : NumberStatus::not_a_number;
  if (ec == std::errc::result_out_of_range) return real_out_of_range(token, value);
  return NumberStatus::not_a_number;
}

// The shortest text that reads back as the same 64-bit real, for messages.
std::string shortest_real(double value);
// The 64-bit real that the shortest text of a 32-bit real reads as (181.32,
// not 181.32000732421875), as a table of the value holds it.
double decimal_double(float value);

}  // namespace sinkmark
