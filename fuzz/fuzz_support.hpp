// Pieces shared by the fuzz targets: the silent log, the report of a broken
// invariant, the fixed grid of the map readers, and a plain reading of the
// maps' record lines that the targets check the readers against.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "input/inputs.hpp"
#include "model/basin.hpp"
#include "support/numbers.hpp"

// The plain readings and models that the targets check the tool against are
// the measure, not the code under test, so they are built without coverage
// hooks: their branches would only slow every input and steer the fuzzer by
// the checks' paths instead of the tool's. Nor are they inlined: the hooks go
// in after inlining, so a check inlined into a target's own function would
// get that function's hooks.
#define WITHOUT_COVERAGE __attribute__((no_sanitize("coverage"), noinline))

namespace sinkmark_fuzz {

// A broken invariant: abort, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "sinkmark fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Every run log is thrown away; opened once, as a run would get its standard error.
inline std::FILE* null_log() {
  static std::FILE* const log = [] {
    std::FILE* file = std::fopen("/dev/null", "w");
    if (file == nullptr) finding("cannot open /dev/null for the log");
    return file;
  }();
  return log;
}

// Every stop of a run reports failure; only --help and --version end with 0.
inline void expect_failure_status(const sinkmark::Stop& stop) {
  if (stop.status != sinkmark::EXIT_STOPPED) {
    finding("a stop of the run ends with status " + std::to_string(stop.status) + ": " +
            stop.what());
  }
  if (std::string_view(stop.what()).empty()) finding("a stop without a message");
}

// A header line count of -1 to 2 from one byte: none, none, one or two lines.
inline std::int32_t header_count(std::uint8_t byte) {
  return static_cast<std::int32_t>(byte % 4) - 1;
}

// Chunks of a few kilobytes hold any input the fuzzer makes; the run's own are
// far larger, and a buffer of that size, made and faulted in again for every
// input, would be most of the work.
inline constexpr std::size_t FUZZ_CHUNK = 4096;

// The map readers' tuning from the settings byte: bits 2 to 7, when not all
// clear, give chunks of 1 to 63 bytes, so that refills fall inside records.
inline sinkmark::Tuning map_tuning(std::uint8_t byte) {
  const std::size_t small = byte >> 2;
  return sinkmark::Tuning{1, small != 0 ? small : FUZZ_CHUNK};
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The grid of the map readers: 40 columns by 30 rows, large enough that the
// stream cells are kept first as a list and, past a few dozen, as bits.
inline sinkmark::GridHeader map_grid_header() {
  sinkmark::GridHeader header;
  header.ncols = 40;
  header.nrows = 30;
  header.cellsize = 1;
  header.NODATA_value = -9999;
  return header;
}

// A map reader's input: the first byte gives the header line count (see
// header_count) and the chunk size (see map_tuning), the rest is the map, served
// from memory under its name, for a reading into the fixed grid of the map readers.
class MapInput {
 public:
  MapInput(const char* name, const std::uint8_t* data, std::size_t size)
      : header(size > 0 ? header_count(data[0]) : 0),
        map(size > 0 ? as_text(data + 1, size - 1) : std::string_view()),
        tuning_(map_tuning(size > 0 ? data[0] : 0)) {
    opener_.add(name, std::string(map));
  }
  sinkmark::Inputs inputs() const { return {opener_, tuning_}; }

  const std::int32_t header;
  const std::string_view map;
  sinkmark::BasinGrids grids = sinkmark::make_grids(map_grid_header());

 private:
  sinkmark::MemoryOpener opener_;
  sinkmark::Tuning tuning_;
};

// The C white space set, written out again rather than taken from the reader.
WITHOUT_COVERAGE inline bool plain_white(char c) {
  return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos;
}

// The field that begins at or after the offset at, which moves past it; empty
// at the end of the text.
WITHOUT_COVERAGE inline std::string_view next_field(std::string_view text, std::size_t& at) {
  while (at < text.size() && plain_white(text[at])) ++at;
  const std::size_t start = at;
  while (at < text.size() && !plain_white(text[at])) ++at;
  return text.substr(start, at - start);
}

WITHOUT_COVERAGE inline std::vector<std::string> fields_of(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (std::string_view field; !(field = next_field(text, at)).empty();) fields.emplace_back(field);
  return fields;
}

// Where the first line end at or after the offset begins, a line feed or a
// carriage return, or the text's size when none follows. Plain loops: the
// library's searches are built with coverage hooks.
WITHOUT_COVERAGE inline std::size_t line_end_from(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
  return at;
}

// The bytes of the line end that begins at the offset: two for a CR LF, else one.
WITHOUT_COVERAGE inline std::size_t line_end_size(std::string_view text, std::size_t end) {
  return text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
}

// Where the line after the offset begins: past the next line end, or at the end of the text.
WITHOUT_COVERAGE inline std::size_t next_line_start(std::string_view text, std::size_t at) {
  const std::size_t end = line_end_from(text, at);
  return end == text.size() ? end : end + line_end_size(text, end);
}

// Where a map's records begin: after its header lines, taken in pieces of at
// most MAX_PIECE characters up to and including a line end.
WITHOUT_COVERAGE inline std::size_t after_header(std::string_view map, std::int32_t header) {
  std::size_t at = 0;
  for (std::int32_t piece = 0; piece < header && at < map.size(); ++piece) {
    at = line_end_from(map, at) - at < sinkmark::MAX_PIECE ? next_line_start(map, at)
                                                           : at + sinkmark::MAX_PIECE;
  }
  return at;
}

// The fields of every record line of a map, in order: each non-blank line after the header.
WITHOUT_COVERAGE inline std::vector<std::vector<std::string>> map_records(std::string_view map,
                                                                          std::int32_t header) {
  std::vector<std::vector<std::string>> records;
  for (std::size_t at = after_header(map, header); at < map.size(); at = next_line_start(map, at)) {
    std::vector<std::string> fields = fields_of(map.substr(at, line_end_from(map, at) - at));
    if (!fields.empty()) records.push_back(std::move(fields));
  }
  return records;
}

WITHOUT_COVERAGE inline long whole(const std::string& field) {
  return std::strtol(field.c_str(), nullptr, 10);
}

WITHOUT_COVERAGE inline float real(const std::string& field) {
  return std::strtof(field.c_str(), nullptr);
}

// The tokens of an elevation grid's header: twelve, or ten when the header is
// GDAL's (its five keywords the names GDAL writes, in any case) and the sixth
// token is a number, which is then the first cell's value.
inline constexpr std::size_t FULL_HEADER_TOKENS = 12;
inline constexpr std::size_t SHORT_HEADER_TOKENS = 10;

WITHOUT_COVERAGE inline bool is_word(std::string_view token, std::string_view word) {
  return token.size() == word.size() &&
         std::equal(token.begin(), token.end(), word.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

WITHOUT_COVERAGE inline std::size_t header_tokens(std::string_view grid) {
  std::size_t at = 0;
  std::vector<std::string_view> fields;
  for (std::size_t taken = 0; taken <= SHORT_HEADER_TOKENS; ++taken) {
    fields.push_back(next_field(grid, at));
  }
  const bool gdal_form = is_word(fields[0], "ncols") && is_word(fields[2], "nrows") &&
                         (is_word(fields[4], "xllcorner") || is_word(fields[4], "xllcenter")) &&
                         (is_word(fields[6], "yllcorner") || is_word(fields[6], "yllcenter")) &&
                         is_word(fields[8], "cellsize");
  double value = 0;
  std::string_view sixth = fields[SHORT_HEADER_TOKENS];
  const bool number =
      !sixth.empty() && sinkmark::parse_real(sixth, value) != sinkmark::NumberStatus::not_a_number;
  if (sixth.starts_with('-') || sixth.starts_with('+')) sixth.remove_prefix(1);
  const bool special = is_word(sixth, "nan") || is_word(sixth, "inf");
  return gdal_form && (number || special) ? SHORT_HEADER_TOKENS : FULL_HEADER_TOKENS;
}

// The row-major cell of a record's column and row fields, or -1 off the grid.
WITHOUT_COVERAGE inline std::int64_t cell_of(const std::vector<std::string>& record, long ncols,
                                             long nrows) {
  const long col = whole(record[0]);
  const long row = whole(record[1]);
  if (col < 0 || row < 0 || col >= ncols || row >= nrows) return -1;
  return static_cast<std::int64_t>(row) * ncols + col;
}

}  // namespace sinkmark_fuzz
