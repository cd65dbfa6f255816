// The elevation grid's header: six items taken by position, the sizes checked
// once here.
#include <array>
#include <cstdint>

#include "phases.hpp"

namespace sinkmark {

namespace {

// Reads the six header items of the elevation grid as pairs of keyword and value. An item is known
// by its place alone, and the names here serve the messages. The first two items must be whole
// numbers of 0 or more, the rest reals; an item that is missing or malformed fails through the
// reader.
constexpr std::array<const char*, 6> ITEM_NAMES = {"ncols",     "nrows",    "xllcorner",
                                                   "yllcorner", "cellsize", "NODATA_value"};
constexpr const char* REAL_RANGE = "a 32-bit real";

std::string item_label(int item) {
  // Items are indexed from 0 but reported from 1: index 2 reads "header item 3 (xllcorner)".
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
  // A negative size such as -5 parses well, so it is recast as a failure here to share the message
  // below. Zero passes.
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

}  // namespace

TextReader read_grid_header(const Inputs& inputs, const std::string& dem, GridHeader& header,
                            std::FILE* log) {
  std::fputs("reading in elev data and inverting nodata value\n", log);
  TextReader reader = inputs.open(dem);
  // These calls must keep the file's order, as each one consumes the next two tokens. The reader
  // is returned standing after the sixth value, ready for the cell values.
  header.ncols = read_size_item(reader, 0);
  header.nrows = read_size_item(reader, 1);
  header.xllcorner = read_real_item(reader, 2);
  header.yllcorner = read_real_item(reader, 3);
  header.cellsize = read_real_item(reader, 4);
  header.NODATA_value = read_real_item(reader, 5);
  return reader;
}

}  // namespace sinkmark
