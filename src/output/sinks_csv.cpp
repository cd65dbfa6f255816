// The sinks as a CSV table (RFC 4180): a header line with the field names,
// then one row per sink point, each line ended by CRLF as the RFC has it.
#include "output/sinks_csv.hpp"

#include <array>
#include <charconv>
#include <type_traits>

namespace sinkmark {

namespace {

constexpr std::string_view HEADER = "id,col,row,x,y,elevation,kind,records,crossings";
constexpr std::string_view LINE_END = "\r\n";
// x and y as coordinates, so that GDAL reads each row as a point.
constexpr std::string_view TYPES =
    "\"Integer\",\"Integer\",\"Integer\",\"CoordX\",\"CoordY\",\"Real\",\"String\","
    "\"Integer\",\"Integer\"";

// Integers, and floating-point values in the shortest fixed-point text that reads back as the
// same value (100000, not 1e+05); a double takes at most some 330 digits.
template <typename Number>
void put(std::string& text, Number value) {
  std::array<char, 512> digits{};
  if constexpr (std::is_floating_point_v<Number>) {
    text.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                             std::chars_format::fixed)
                                   .ptr);
  } else {
    text.append(digits.data(),
                std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr);
  }
}

}  // namespace

std::string sinks_csv(const std::vector<SinkPoint>& points, const GridHeader& grid) {
  std::string text(HEADER);
  text += LINE_END;
  for (const SinkPoint& point : points) {
    put(text, point.id);
    text += ',';
    put(text, point.col);
    text += ',';
    put(text, point.row);
    text += ',';
    put(text, cell_centre_x(grid, point.col));
    text += ',';
    put(text, cell_centre_y(grid, point.row));
    text += ',';
    if (point.elevation) put(text, *point.elevation);
    text += point.kind == SinkKind::stream ? ",stream," : ",lowest,";
    put(text, point.records);
    text += ',';
    put(text, point.crossings);
    text += LINE_END;
  }
  return text;
}

std::string sinks_csv_types() {
  std::string text(TYPES);
  text += LINE_END;
  return text;
}

}  // namespace sinkmark
