// The feature class raster: the grid header again, then the class code of
// every cell, row by row. The text is made in blocks of cells by every thread
// and written in order.
#include "output/feature_raster.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/feature_classes.hpp"
#include "output/output_opener.hpp"
#include "support/in_order_ring.hpp"
#include "support/messages.hpp"
#include "support/progress.hpp"

namespace sinkmark {

namespace {

// Making a block is little more than a copy, so that the write, on the calling
// thread, sets the pace: a few threads keep it busy, and more only wait.
constexpr unsigned RASTER_THREADS = 3;

// A header real: with six decimals as %f writes it when that text reads back as
// the same value, which every value of up to six decimals does; otherwise the
// shortest fixed-point text that reads back as the same value.
std::string header_real(double value) {
  std::array<char, 512> text{};
  const int length = std::snprintf(text.data(), text.size(), "%f", value);
  if (std::strtod(text.data(), nullptr) == value) {
    return std::string(text.data(), static_cast<std::size_t>(length));
  }
  const auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed).ptr;
  return std::string(text.data(), end);
}

std::string header_text(const GridHeader& header) {
  const bool x_centre = header.origin.x == OriginPlace::centre;
  const bool y_centre = header.origin.y == OriginPlace::centre;
  return "ncols " + std::to_string(header.ncols) + "\nnrows " + std::to_string(header.nrows) +
         (x_centre ? "\nxllcenter " : "\nxllcorner ") + header_real(header.xllcorner) +
         (y_centre ? "\nyllcenter " : "\nyllcorner ") + header_real(header.yllcorner) +
         "\ncellsize " + header_real(header.cellsize) + "\nNODATA_value 0\n";
}

// Blank cells, each "0 ", to copy from.
constexpr std::size_t BLANK_CELLS = 4096;
const std::array<char, 2 * BLANK_CELLS> BLANK_TEXT = [] {
  std::array<char, 2 * BLANK_CELLS> text{};
  for (std::size_t i = 0; i < text.size(); i += 2) {
    text[i] = '0';
    text[i + 1] = ' ';
  }
  return text;
}();

// The text of the cells from first to before last: each cell's code followed
// by a blank, and a line end after the last cell of each row.
class BlockText {
 public:
  BlockText(const BasinGrids& grids, std::uint64_t first, std::uint64_t last, std::string& text)
      : grids_(grids), first_(first), last_(last), text_(text) {}

  void make() {
    text_.resize(offset(last_ - 1) + 2 + (last_ % grids_.ncols == 0 ? 1 : 0));
    fill_blank();
    put_feature_classes(grids_, first_, last_, [&](std::uint64_t cell, FeatureClass code) {
      put(cell, static_cast<char>('0' + code));
    });
  }

 private:
  // Where the cell's code stands in the block's text.
  std::size_t offset(std::uint64_t cell) const {
    return static_cast<std::size_t>(2 * (cell - first_) +
                                    (cell / grids_.ncols - first_ / grids_.ncols));
  }
  void put(std::uint64_t cell, char code) { text_[offset(cell)] = code; }

  void fill_blank() {
    char* out = text_.data();
    for (std::uint64_t cell = first_; cell < last_;) {
      const std::uint64_t row_end = (cell / grids_.ncols + 1) * grids_.ncols;
      const std::uint64_t stop = std::min(row_end, last_);
      for (std::uint64_t left = stop - cell; left > 0;) {
        const std::uint64_t span = std::min<std::uint64_t>(left, BLANK_CELLS);
        out = std::copy_n(BLANK_TEXT.data(), 2 * span, out);
        left -= span;
      }
      if (stop == row_end) *out++ = '\n';
      cell = stop;
    }
  }

  const BasinGrids& grids_;
  std::uint64_t first_;
  std::uint64_t last_;
  std::string& text_;
};

// Ends the making of the blocks once the raster is abandoned.
struct Abandoned {};

// Rows without a cell are line ends alone.
void write_empty_rows(std::uint64_t nrows, Output& output) {
  const std::string line_ends(static_cast<std::size_t>(std::min<std::uint64_t>(nrows, 1 << 20)),
                              '\n');
  for (std::uint64_t left = nrows; left > 0;) {
    const std::uint64_t span = std::min<std::uint64_t>(left, line_ends.size());
    output.write(std::string_view(line_ends.data(), static_cast<std::size_t>(span)));
    left -= span;
  }
}

}  // namespace

bool write_feature_raster(const GridHeader& header, const BasinGrids& grids, Output& output,
                          const Tuning& tuning, std::stop_token abandoned) {
  output.write(header_text(header));
  if (grids.ncols == 0) {
    write_empty_rows(grids.nrows, output);
    return true;
  }
  // Each cell takes two characters of text, so a block of a chunk's cells is
  // as large as the writer's buffer at least and goes out without a copy.
  static_assert(2 * CHUNK_BYTES >= WRITE_BUFFER_BYTES);
  const std::uint64_t block_cells = std::max<std::uint64_t>(tuning.chunk, 1);
  const std::uint64_t cells = grids.cell_count();
  const ProgressPhase shown(RASTER_NAME, cells, CELLS_WRITTEN);
  try {
    make_blocks_in_order(
        std::min(tuning.threads, RASTER_THREADS), (cells + block_cells - 1) / block_cells,
        [&](std::uint64_t block, std::string& text) {
          const std::uint64_t first = block * block_cells;
          const std::uint64_t last = std::min(first + block_cells, cells);
          BlockText(grids, first, last, text).make();
          ProgressLine::of_run().advance(last - first);
        },
        [&](const std::string& text) {
          if (abandoned.stop_requested()) throw Abandoned();
          output.write(text);
        });
  } catch (const Abandoned&) {
    return false;
  }
  return true;
}

}  // namespace sinkmark
