// The wording of the tool's messages: the fatal messages of files and memory,
// the one style of every other stop and notice, and how a token is quoted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/numbers.hpp"
#include "support/stop.hpp"

namespace sinkmark {

// The pieces of a message joined in one string, made with one allocation:
// every bad input builds a message, and a fuzzer builds millions of them.
std::string joined(std::initializer_list<std::string_view> pieces);

// The fatal message of a file that cannot be opened or created.
inline Stop open_failure(const std::string& name) {
  return Stop("Error Opening Input File, " + name + ".\n", Channel::standard_output, EXIT_STOPPED);
}
// The fatal message of storage that cannot be obtained.
inline Stop allocation_failure() {
  return Stop("Cannot allocate memory for precip.\n", Channel::standard_output, EXIT_STOPPED);
}
// A stop on a problem with the data or a file: "sinkmark: WHERE: WHAT", the
// WHAT given in pieces.
Stop data_failure(std::string_view where, std::initializer_list<std::string_view> what);
// The same at a line of a file: "sinkmark: FILE:LINE: WHAT". The stop is built
// from views alone, so that its thrower holds nothing to destroy on the way out.
Stop data_failure(std::string_view file, std::int64_t line,
                  std::initializer_list<std::string_view> what);
inline Stop data_failure(std::string_view where, std::string_view what) {
  return data_failure(where, {what});
}

// A token in double quotes for a message, cut to a readable length: bytes that
// are not printable ASCII as \xNN and a backslash as \\, so that a binary file
// gives a readable line.
std::string quote_token(std::string_view token);
// What is wrong with a token that did not convert: "expected EXPECTED, found
// "TOKEN"", or for a number too large "the number "TOKEN" is beyond the range of RANGE".
std::string number_problem(std::string_view token, NumberStatus status, const char* expected,
                           const char* range);
// A count and its noun, singular for one: "1 row", "2 rows".
std::string counted(std::uint64_t count, const char* noun);
// The notice text of a record whose cell lies outside the grid.
std::string outside_grid(std::uint64_t ncols, std::uint64_t nrows, std::int32_t col,
                         std::int32_t row);
// "cell (row R, column C)" of a cell's row-major index.
std::string cell_label(std::uint64_t cell, std::uint64_t ncols);
// The message of a field longer than any field of an input may be.
std::string field_too_long(std::string_view start, std::size_t limit);

}  // namespace sinkmark
