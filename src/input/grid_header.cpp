// The elevation grid's header: six items taken by position, or five when the
// sixth keyword is a number, the sizes checked once here. Four keywords are
// looked at: those of a centre origin, the first of a pair of cell sizes, and
// the sixth, for a number.
#include "input/grid_header.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "support/text_case.hpp"

namespace sinkmark {

namespace {

[[noreturn]] void fail_item(const TextReader& reader, int item, std::string_view what) {
  reader.fail({HEADER_ITEM_LABELS[item], what});
}

// The item's keyword; it stays valid only until the next token is taken.
std::string_view item_keyword(TextReader& reader, int item) {
  const std::string_view keyword = reader.next_token();
  if (keyword.empty()) fail_item(reader, item, FILE_ENDS_BEFORE_ITEM);
  return keyword;
}

std::string_view item_value(TextReader& reader, int item) {
  const std::string_view value = reader.next_token();
  if (value.empty()) fail_item(reader, item, FILE_ENDS_BEFORE_VALUE);
  return value;
}

// A control byte, which no text grid holds in its first item, but nearly
// every binary file does.
bool holds_control_byte(std::string_view token) {
  return std::any_of(token.begin(), token.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && !is_white(c)) || byte == 0x7f;
  });
}

// The file is no text grid, and GDAL does not read it as a raster.
void refuse_binary(const TextReader& reader, std::string_view token) {
  if (holds_control_byte(token)) throw neither_grid_nor_raster(reader.name(), token);
}

std::int32_t read_size_item(TextReader& reader, int item) {
  const std::string_view keyword = item_keyword(reader, item);
  if (item == 0) refuse_binary(reader, keyword);
  const std::string_view token = item_value(reader, item);
  if (item == 0) refuse_binary(reader, token);
  std::int32_t value = 0;
  NumberStatus status = parse_integer(token, value);
  if (status == NumberStatus::ok && value < 0) status = NumberStatus::not_a_number;
  if (status != NumberStatus::ok) {
    fail_item(reader, item, number_problem(token, status, A_SIZE, A_32_BIT_INTEGER));
  }
  return value;
}

// A real item's value token as a 64-bit real.
double real_value(const TextReader& reader, int item, std::string_view token) {
  double value = 0;
  const NumberStatus status = parse_real(token, value);
  if (status != NumberStatus::ok) {
    fail_item(reader, item, number_problem(token, status, A_NUMBER, A_64_BIT_REAL));
  }
  return value;
}

// The value of a real item whose keyword has been taken.
double read_real_value(TextReader& reader, int item) {
  return real_value(reader, item, item_value(reader, item));
}

constexpr int NODATA_ITEM = 5;

// NODATA_value, taken as a 64-bit real is, then held as the nearest 32-bit real
// of its text, the value a cell of the same text is held as: rounding the
// 64-bit real again could give the 32-bit real next to it.
float read_nodata_value(TextReader& reader) {
  const std::string_view token = item_value(reader, NODATA_ITEM);
  const double wide = real_value(reader, NODATA_ITEM, token);
  float value = 0;
  if (parse_real(token, value) != NumberStatus::ok) {
    constexpr float BEYOND = std::numeric_limits<float>::infinity();
    value = std::signbit(wide) ? -BEYOND : BEYOND;
  }
  return value;
}

// Takes the item's keyword and tells whether it is the word, in any case.
bool keyword_is(TextReader& reader, int item, std::string_view word) {
  return same_in_any_case(item_keyword(reader, item), word);
}

constexpr int CELLSIZE_ITEM = 4;

// A header of cells that are not square gives dx and dy in place of cellsize.
void take_cellsize_keyword(TextReader& reader) {
  const std::string_view keyword = item_keyword(reader, CELLSIZE_ITEM);
  if (same_in_any_case(keyword, "dx")) {
    fail_item(reader, CELLSIZE_ITEM, cells_not_square(keyword));
  }
}

}  // namespace

TextReader read_grid_header(const Inputs& inputs, const std::string& dem, GridHeader& header,
                            std::FILE* log) {
  write_text(log, ELEVATION_BANNER);
  TextReader reader = inputs.open(dem, LineCount::line_feeds);
  header.ncols = read_size_item(reader, 0);
  header.nrows = read_size_item(reader, 1);
  const bool x_centre = keyword_is(reader, 2, "xllcenter");
  header.xllcorner = read_real_value(reader, 2);
  const bool y_centre = keyword_is(reader, 3, "yllcenter");
  header.yllcorner = read_real_value(reader, 3);
  header.origin = x_centre && y_centre ? GridOrigin::centre : GridOrigin::corner;
  take_cellsize_keyword(reader);
  header.cellsize = read_real_value(reader, CELLSIZE_ITEM);
  // A header without a NODATA_value item, as GDAL writes one for a raster
  // without a no-data value, is followed at once by the first cell's value.
  double first_value = 0;
  if (parse_real(item_keyword(reader, NODATA_ITEM), first_value) != NumberStatus::not_a_number) {
    reader.unread_token();
    header.NODATA_value = NODATA_MARKER;
    return reader;
  }
  header.NODATA_value = read_nodata_value(reader);
  return reader;
}

}  // namespace sinkmark
