// The feature class raster: the grid header again, then the class code of
// every cell, row by row.
#include <algorithm>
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

// Gathers the raster's text in a bounded buffer: rows of any width, and any
// number of them, go out in writes of BUFFER_SIZE characters.
class RasterText {
 public:
  explicit RasterText(OutputFile& output) : output_(output), text_(BUFFER_SIZE, ' ') {}

  // Each cell's code followed by a blank, then the line end.
  void put_row(const std::uint8_t* flags, std::size_t ncols) {
    for (std::size_t done = 0; done < ncols;) {
      if (BUFFER_SIZE - used_ < 2) flush();
      const std::size_t span = std::min(ncols - done, (BUFFER_SIZE - used_) / 2);
      char* out = text_.data() + used_;
      for (std::size_t c = 0; c < span; ++c) {
        out[2 * c] = CLASS_CODES[flags[done + c]];
        out[2 * c + 1] = ' ';
      }
      used_ += 2 * span;
      done += span;
    }
    if (used_ == BUFFER_SIZE) flush();
    text_[used_++] = '\n';
  }

  void flush() {
    output_.write(std::string_view(text_.data(), used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t BUFFER_SIZE = std::size_t{1} << 20;
  OutputFile& output_;
  std::string text_;
  std::size_t used_ = 0;
};

}  // namespace

void write_feature_raster(const GridHeader& header, const BasinGrids& grids,
                          const std::string& name) {
  OutputFile output(name);
  write_header(header, output);
  RasterText text(output);
  for (std::size_t r = 0; r < grids.nrows; ++r) {
    text.put_row(grids.cells.get() + grids.index(r, 0), grids.ncols);
  }
  text.flush();
  output.commit();
}

}  // namespace sinkmark
