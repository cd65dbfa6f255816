// The wording of the tool's messages.
#include "support/messages.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace sinkmark {

namespace {

constexpr std::size_t QUOTED_LENGTH = 40;

std::size_t joined_size(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  return size;
}

void append_all(std::string& text, std::initializer_list<std::string_view> pieces) {
  for (const std::string_view piece : pieces) text += piece;
}

// "sinkmark: WHERE: WHAT" and a line end, WHERE and WHAT in pieces.
Stop failure_at(std::initializer_list<std::string_view> where,
                std::initializer_list<std::string_view> what) {
  constexpr std::string_view LEAD = "sinkmark: ";
  constexpr std::string_view AFTER_WHERE = ": ";
  std::string message;
  message.reserve(LEAD.size() + joined_size(where) + AFTER_WHERE.size() + joined_size(what) + 1);
  message += LEAD;
  append_all(message, where);
  message += AFTER_WHERE;
  append_all(message, what);
  message += '\n';
  return Stop(message, Channel::standard_error, EXIT_STOPPED);
}

}  // namespace

std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  text.reserve(joined_size(pieces));
  append_all(text, pieces);
  return text;
}

Stop data_failure(std::string_view where, std::initializer_list<std::string_view> what) {
  return failure_at({where}, what);
}

Stop data_failure(std::string_view file, std::int64_t line,
                  std::initializer_list<std::string_view> what) {
  std::array<char, 24> digits;
  const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), line).ptr;
  const std::string_view number(digits.data(), static_cast<std::size_t>(end - digits.data()));
  return failure_at({file, ":", number}, what);
}

std::string quote_token(std::string_view token) {
  constexpr std::string_view hex = "0123456789abcdef";
  // Quotes, the cut mark, and at most four characters for each byte shown.
  constexpr std::size_t MARKS = 5;
  std::string text;
  text.reserve(MARKS + 4 * std::min(token.size(), QUOTED_LENGTH));
  text += '"';
  for (const char c : token.substr(0, QUOTED_LENGTH)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      text += "\\x";
      text += hex[byte >> 4];
      text += hex[byte & 0xf];
    }
  }
  if (token.size() > QUOTED_LENGTH) text += "...";
  text += '"';
  return text;
}

std::string number_problem(std::string_view token, NumberStatus status, const char* expected,
                           const char* range) {
  if (status == NumberStatus::out_of_range) {
    return joined({"the number ", quote_token(token), " is beyond the range of ", range});
  }
  return joined({"expected ", expected, ", found ", quote_token(token)});
}

std::string outside_grid(std::uint64_t ncols, std::uint64_t nrows, std::int32_t col,
                         std::int32_t row) {
  return "cell (column " + std::to_string(col) + ", row " + std::to_string(row) +
         ") lies outside the grid of " + counted(ncols, "column") + " and " + counted(nrows, "row");
}

std::string counted(std::uint64_t count, const char* noun) {
  return joined({std::to_string(count), " ", noun, count == 1 ? "" : "s"});
}

std::string cell_label(std::uint64_t cell, std::uint64_t ncols) {
  return joined(
      {"cell (row ", std::to_string(cell / ncols), ", column ", std::to_string(cell % ncols), ")"});
}

std::string field_too_long(std::string_view start, std::size_t limit) {
  return joined(
      {"a field of more than ", std::to_string(limit), " characters, ", quote_token(start)});
}

}  // namespace sinkmark
