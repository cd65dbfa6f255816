// The feature class raster: the grid header again, then the class code of
// every cell, row by row.
#include <array>

#include "output.hpp"
#include "phases.hpp"

namespace sinkmark {

namespace {

// The class code of a cell, by its flag byte: a sink outranks a road, and a
// road outranks a stream.
constexpr char class_code(unsigned flags) {
  const bool stream = (flags & STREAM_FLAG) != 0;
  if ((flags & SINK_FLAG) != 0) return stream ? '5' : '4';
  if ((flags >> NROADS_SHIFT) > 0) return '3';
  return stream ? '2' : '0';
}

constexpr std::array<char, 256> CLASS_CODES = [] {
  std::array<char, 256> codes{};
  for (unsigned flags = 0; flags < codes.size(); ++flags) codes[flags] = class_code(flags);
  return codes;
}();

constexpr std::size_t HEADER_TEXT = 512;

void write_header(const GridHeader& header, OutputFile& output) {
  std::array<char, HEADER_TEXT> text{};
  const int length = std::snprintf(
      text.data(), text.size(),
      "ncols %d\nnrows %d\nxllcorner %f\nyllcorner %f\ncellsize %f\nNODATA_value 0\n", header.ncols,
      header.nrows, header.xllcorner, header.yllcorner, header.cellsize);
  output.write(std::string_view(text.data(), static_cast<std::size_t>(length)));
}

}  // namespace

void write_feature_raster(const GridHeader& header, const BasinGrids& grids,
                          const std::string& name) {
  OutputFile output(name);
  write_header(header, output);
  // Each code is one digit followed by a blank; the blanks and the line end
  // stay in place while the digits are filled in row by row.
  std::string row(2 * grids.ncols + 1, ' ');
  row.back() = '\n';
  for (std::size_t r = 0; r < grids.nrows; ++r) {
    const std::uint8_t* flags = grids.cells.get() + grids.index(r, 0);
    for (std::size_t c = 0; c < grids.ncols; ++c) row[2 * c] = CLASS_CODES[flags[c]];
    output.write(row);
  }
  output.commit();
}

}  // namespace sinkmark
