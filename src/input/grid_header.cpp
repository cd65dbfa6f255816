// The elevation grid's header: six items taken by position, the sizes checked
// once here, and the cellsize where an output places the cells. The keywords are read only where
// they are all the names GDAL writes: there they give the origin, a pair of cell sizes, and a
// header of five items, without NODATA_value; a header in any other words is read by position
// alone, as the legacy reads it.
#include "input/grid_header.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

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

// A control byte, which no text grid holds in its first item.
bool holds_control_byte(std::string_view token) {
  return std::any_of(token.begin(), token.end(), is_control_byte);
}

// The file is no text grid, and GDAL does not read it as a raster.
void refuse_binary(const TextReader& reader, std::string_view token) {
  if (holds_control_byte(token)) throw neither_grid_nor_raster(reader.name(), token);
}

// The value of a size item whose keyword has been taken.
std::int32_t read_size_value(TextReader& reader, int item) {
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

// An origin item's keyword: one of GDAL's two names for it, or another word.
enum class OriginKeyword { corner, centre, other };

OriginPlace origin_place(OriginKeyword keyword) {
  return keyword == OriginKeyword::centre ? OriginPlace::centre : OriginPlace::corner;
}

OriginKeyword take_origin_keyword(TextReader& reader, int item, std::string_view corner,
                                  std::string_view centre) {
  const std::string_view keyword = item_keyword(reader, item);
  if (same_in_any_case(keyword, corner)) return OriginKeyword::corner;
  if (same_in_any_case(keyword, centre)) return OriginKeyword::centre;
  return OriginKeyword::other;
}

constexpr int CELLSIZE_ITEM = 4;

// A number, or NaN or an infinity in the words that GDAL writes them with.
bool is_cell_value_as_gdal_writes(std::string_view token) {
  double value = 0;
  if (parse_real(token, value) != NumberStatus::not_a_number) return true;
  if (token.starts_with('-') || token.starts_with('+')) token.remove_prefix(1);
  return same_in_any_case(token, "nan") || same_in_any_case(token, "inf");
}

}  // namespace

TextReader read_grid_header(const Inputs& inputs, const std::string& dem, GridHeader& header,
                            std::FILE* log, GeoreferencedOutputs georeferenced) {
  write_text(log, ELEVATION_BANNER);
  TextReader reader = inputs.open(dem, LineCount::line_feeds);
  const std::string_view first_keyword = item_keyword(reader, 0);
  refuse_binary(reader, first_keyword);
  bool gdal_names = same_in_any_case(first_keyword, "ncols");
  header.ncols = read_size_value(reader, 0);
  gdal_names = keyword_is(reader, 1, "nrows") && gdal_names;
  header.nrows = read_size_value(reader, 1);
  const OriginKeyword x = take_origin_keyword(reader, 2, "xllcorner", "xllcenter");
  header.xllcorner = read_real_value(reader, 2);
  const OriginKeyword y = take_origin_keyword(reader, 3, "yllcorner", "yllcenter");
  header.yllcorner = read_real_value(reader, 3);
  gdal_names = gdal_names && x != OriginKeyword::other && y != OriginKeyword::other;
  const std::string_view fifth_keyword = item_keyword(reader, CELLSIZE_ITEM);
  // GDAL gives a grid whose cells are not square dx and dy in place of
  // cellsize; the keyword is kept, with its line, for the stop at dy.
  std::optional<std::pair<std::string, std::int64_t>> dx;
  if (gdal_names && same_in_any_case(fifth_keyword, "dx")) {
    dx.emplace(std::string(fifth_keyword), reader.line());
  }
  gdal_names = gdal_names && same_in_any_case(fifth_keyword, "cellsize");
  const std::string_view cellsize = item_value(reader, CELLSIZE_ITEM);
  header.cellsize = real_value(reader, CELLSIZE_ITEM, cellsize);
  if ((georeferenced.sinks || georeferenced.geotiff) && !(header.cellsize > 0)) {
    fail_item(reader, CELLSIZE_ITEM,
              cellsize_not_positive(cellsize, georeferenced.sinks, georeferenced.geotiff));
  }
  const std::string_view sixth_keyword = item_keyword(reader, NODATA_ITEM);
  if (dx && same_in_any_case(sixth_keyword, "dy")) {
    throw data_failure(reader.name(), dx->second,
                       {HEADER_ITEM_LABELS[CELLSIZE_ITEM], cells_not_square(dx->first)});
  }
  // Each origin item is a corner or a centre as its own keyword says.
  header.origin = gdal_names ? GridOrigin{origin_place(x), origin_place(y)} : GridOrigin::corner;
  // GDAL writes a grid without a no-data value with no NODATA_value item: the
  // first cell's value follows at once.
  if (gdal_names && is_cell_value_as_gdal_writes(sixth_keyword)) {
    reader.unread_token();
    header.NODATA_value = NODATA_MARKER;
    return reader;
  }
  header.NODATA_value = read_nodata_value(reader);
  return reader;
}

}  // namespace sinkmark
