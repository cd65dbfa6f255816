// The elevation grid reader: the six-item header, the layers it sizes, and one
// elevation per cell with the no-data marker inverted.
#include <array>
#include <cstdint>
#include <limits>

#include "phases.hpp"

namespace sinkmark {

namespace {

constexpr std::array<const char*, 6> ITEM_NAMES = {"ncols",     "nrows",    "xllcorner",
                                                   "yllcorner", "cellsize", "NODATA_value"};
constexpr const char* REAL_RANGE = "a 32-bit real";
constexpr float NODATA_MARKER = -9999.0f;
constexpr float NODATA_REPLACEMENT = 9999.0f;
// Each value takes at least one digit and one separator.
constexpr std::uint64_t MIN_BYTES_PER_VALUE = 2;

std::string item_label(int item) {
  return "header item " + std::to_string(item + 1) + " (" + ITEM_NAMES[item] + ")";
}

// Skips the item's keyword, which is never compared, and returns its value token.
std::string_view item_value(TextReader& reader, int item) {
  if (reader.next_token().empty()) reader.fail(item_label(item) + ": the file ends before it");
  const std::string_view value = reader.next_token();
  if (value.empty()) reader.fail(item_label(item) + ": the file ends before its value");
  return value;
}

std::int32_t read_size_item(TextReader& reader, int item) {
  const std::string_view token = item_value(reader, item);
  std::int32_t value = 0;
  NumberStatus status = parse_integer(token, value);
  if (status == NumberStatus::ok && value < 0) status = NumberStatus::not_a_number;
  if (status != NumberStatus::ok) {
    reader.fail(item_label(item) + ": " +
                number_problem(token, status, "a whole number of 0 or more", "a 32-bit integer"));
  }
  return value;
}

float read_real_item(TextReader& reader, int item) {
  const std::string_view token = item_value(reader, item);
  float value = 0;
  const NumberStatus status = parse_real(token, value);
  if (status != NumberStatus::ok) {
    reader.fail(item_label(item) + ": " + number_problem(token, status, "a number", REAL_RANGE));
  }
  return value;
}

GridHeader read_header(TextReader& reader) {
  GridHeader header;
  header.ncols = read_size_item(reader, 0);
  header.nrows = read_size_item(reader, 1);
  header.xllcorner = read_real_item(reader, 2);
  header.yllcorner = read_real_item(reader, 3);
  header.cellsize = read_real_item(reader, 4);
  header.NODATA_value = read_real_item(reader, 5);
  return header;
}

[[noreturn]] void fail_value(const TextReader& reader, const GridHeader& header, std::uint64_t cell,
                             std::string_view token, NumberStatus status) {
  const auto ncols = static_cast<std::uint64_t>(header.ncols);
  const std::string place = "cell (row " + std::to_string(cell / ncols) + ", column " +
                            std::to_string(cell % ncols) + ")";
  if (token.empty()) {
    reader.fail(place + ": expected a number, found the end of the file (the header announces " +
                counted(static_cast<std::uint64_t>(header.nrows), "row") + " of " +
                counted(ncols, "column") + ")");
  }
  reader.fail(place + ": " + number_problem(token, status, "a number", REAL_RANGE));
}

// Reads the values of every cell in row-major order; without a layer to fill it
// only checks them.
void read_values(TextReader& reader, const GridHeader& header, std::uint64_t cells, float* elev) {
  for (std::uint64_t cell = 0; cell < cells; ++cell) {
    const std::string_view token = reader.next_token();
    float value = 0;
    const NumberStatus status = parse_real(token, value);
    if (status != NumberStatus::ok) fail_value(reader, header, cell, token, status);
    if (value == NODATA_MARKER) value = NODATA_REPLACEMENT;
    if (elev != nullptr) elev[cell] = value;
  }
}

bool file_can_hold(const TextReader& reader, std::uint64_t cells) {
  const auto left = reader.bytes_left();
  return cells == 0 || !left || *left + 1 >= cells * MIN_BYTES_PER_VALUE;
}

BasinGrids allocate_layers(const GridHeader& header, std::uint64_t cells) {
  constexpr auto most_cells =
      static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(float);
  if (cells > most_cells) throw allocation_failure();
  BasinGrids grids;
  grids.ncols = static_cast<std::size_t>(header.ncols);
  grids.nrows = static_cast<std::size_t>(header.nrows);
  grids.elev = allocate_layer<float>(cells);
  grids.cells = allocate_layer<std::uint8_t>(cells);
  return grids;
}

}  // namespace

BasinGrids read_elevation_grid(const std::string& dem, GridHeader& header, std::FILE* log) {
  std::fputs("reading in elev data and inverting nodata value\n", log);
  TextReader reader(dem);
  header = read_header(reader);
  const std::uint64_t cells =
      static_cast<std::uint64_t>(header.ncols) * static_cast<std::uint64_t>(header.nrows);
  // A header that announces more cells than the file can hold is reported
  // where the values run out, before any storage is claimed for it.
  if (!file_can_hold(reader, cells)) {
    read_values(reader, header, cells, nullptr);
    reader.fail("the file changed while it was read");
  }
  BasinGrids grids = allocate_layers(header, cells);
  read_values(reader, header, cells, grids.elev.get());
  return grids;
}

}  // namespace sinkmark
