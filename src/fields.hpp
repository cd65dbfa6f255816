// Reading of the input files: one buffered reader per file that hands out
// tokens, header pieces and lines, and the conversion of tokens to numbers.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "basin.hpp"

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
bool is_blank_line(std::string_view line);

enum class NumberStatus { ok, not_a_number, out_of_range };

// A whole token as a 32-bit integer: optional sign, then decimal digits only.
NumberStatus parse_integer(std::string_view token, std::int32_t& value);
// A whole token as the nearest 32-bit real: optional sign, digits with an optional
// fraction, optional exponent. nan, inf and hexadecimal are not numbers.
inline NumberStatus parse_real(std::string_view token, float& value);
// A real token that from_chars found out of range: too small to hold is nearest
// to zero, which is a fine value; too large is out of range.
NumberStatus real_out_of_range(std::string_view token, float& value);
// A header-line count from the command line: leading white space and one sign,
// then digits up to the first non-digit; no number gives 0, and a number beyond
// the 32-bit range is clamped to it.
std::int32_t parse_count(const char* text);

// A token in double quotes for a message, cut to a readable length: bytes that
// are not printable ASCII as \xNN and a backslash as \\, so that a binary file
// gives a readable line.
std::string quote_token(std::string_view token);
// What is wrong with a token that did not convert: "expected EXPECTED, found
// "TOKEN"", or for a number too large "the number "TOKEN" is beyond the range of RANGE".
std::string number_problem(std::string_view token, NumberStatus status, const char* expected,
                           const char* range);

// Splits one line into its white-space separated fields.
class LineFields {
 public:
  explicit LineFields(std::string_view line) : rest_(line) {}
  // The next field, or an empty view when the line has no more.
  std::string_view next();

 private:
  std::string_view rest_;
};

// Header lines of the maps are taken in pieces of at most this many characters.
inline constexpr std::size_t MAX_PIECE = 254;

// Reads one input file in large chunks through a bounded buffer, keeping the
// line number of what it hands out so that every error can name its place.
class TextReader {
 public:
  static constexpr std::size_t DEFAULT_BUFFER = std::size_t{1} << 20;

  // Opens the file; a file that cannot be opened stops the run.
  explicit TextReader(const std::string& name, std::size_t buffer_size = DEFAULT_BUFFER);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  const std::string& name() const { return name_; }
  // Line of the last token, piece or line handed out, or of the end of the file.
  std::int64_t line() const;
  std::string where() const { return name_ + ":" + std::to_string(line()); }
  [[noreturn]] void fail(const std::string& what) const { throw data_failure(where(), what); }

  // The next run of non-white characters, or an empty view at the end of the file.
  // A token longer than the buffer stops the run: no field of any input is that long.
  std::string_view next_token();
  // The characters up to and including the next line end, at most MAX_PIECE of them;
  // false at the end of the file.
  bool next_piece(std::string_view& piece);
  // The rest of the current line without its line end, however long; false at the
  // end of the file.
  bool next_line(std::string_view& line);
  // Bytes not yet handed out, when the file is a regular file.
  std::optional<std::uint64_t> bytes_left() const;

 private:
  struct AlignedDelete {
    void operator()(char* p) const { ::operator delete[](p, std::align_val_t{64}); }
  };

  bool refill();
  void count_lines_to(std::size_t offset) const;
  void mark_end_of_file();
  std::string_view held_line(const char* start, std::size_t length);
  [[noreturn]] void fail_read() const;
  [[noreturn]] void fail_token_too_long();

  std::string name_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[], AlignedDelete> buffer_;
  std::size_t capacity_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool last_was_newline_ = false;
  // Lines are counted only when a line number is asked for, off the hot path of
  // the elevation grid: line_ is the line at buffer offset counted_, and the
  // line of the last token stays unknown until line() works it out.
  static constexpr std::int64_t UNKNOWN_LINE = 0;
  mutable std::int64_t line_ = 1;
  mutable std::size_t counted_ = 0;
  mutable std::int64_t item_line_ = 1;
  std::size_t token_start_ = 0;
  std::optional<std::uint64_t> size_;
  std::uint64_t consumed_ = 0;
  std::string long_line_;
};

// A record field that must be a 32-bit integer; field numbers count from 1.
std::int32_t integer_field(const TextReader& reader, std::string_view token, int number,
                           const char* name);
// A record field that must be a real number.
float real_field(const TextReader& reader, std::string_view token, int number, const char* name);

// Notices of skipped map records: one for each of the first few, then the total.
class SkipNotices {
 public:
  static constexpr int SHOWN = 10;
  explicit SkipNotices(std::FILE* log) : log_(log) {}
  void skip(const TextReader& reader, const std::string& what);
  void finish(const TextReader& reader) const;

 private:
  std::FILE* log_;
  std::int64_t skipped_ = 0;
};

// The notice text of a record whose cell lies outside the grid.
std::string outside_grid(const BasinGrids& grids, std::int32_t col, std::int32_t row);

// The hot path of the elevation grid: positions are kept in locals so that the
// scan loops run in registers.
inline std::string_view TextReader::next_token() {
  const char* data = buffer_.get();
  for (;;) {
    std::size_t pos = pos_;
    const std::size_t end = end_;
    while (pos < end && is_white(data[pos])) ++pos;
    pos_ = pos;
    if (pos < end) break;
    if (!refill()) {
      mark_end_of_file();
      return {};
    }
  }
  for (;;) {
    const std::size_t start = pos_;
    const std::size_t end = end_;
    std::size_t scan = start;
    while (scan < end && !is_white(data[scan])) ++scan;
    if (scan < end || eof_) {
      item_line_ = UNKNOWN_LINE;
      token_start_ = start;
      pos_ = scan;
      return std::string_view(data + start, scan - start);
    }
    // The token runs to the end of the buffer: keep it, read on, and scan it again.
    if (scan - start >= capacity_) fail_token_too_long();
    refill();
  }
}

inline NumberStatus parse_real(std::string_view token, float& value) {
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
