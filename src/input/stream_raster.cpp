// The stream raster, read by windows on every thread; each window's stream
// cells are flagged under one lock, as the stream cells are one list.
#include "input/stream_raster.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "input/raster_file.hpp"
#include "support/messages.hpp"

namespace sinkmark {

namespace {

// Two grids are one when their sizes are equal and their origins and cell
// sizes agree within a millionth of a cell, which a geotransform written
// from a text grid's header keeps.
bool same_grid(const GridHeader& a, const GridHeader& b) {
  constexpr double TOLERANCE = 1e-6;
  const double slack = TOLERANCE * std::fabs(a.cellsize);
  return a.ncols == b.ncols && a.nrows == b.nrows && std::fabs(a.cellsize - b.cellsize) <= slack &&
         std::fabs(a.xllcorner - b.xllcorner) <= slack &&
         std::fabs(a.yllcorner - b.yllcorner) <= slack;
}

std::string grid_text(const GridHeader& header) {
  return raster_grid_text(static_cast<std::uint64_t>(header.ncols),
                          static_cast<std::uint64_t>(header.nrows), shortest_real(header.xllcorner),
                          shortest_real(header.yllcorner), shortest_real(header.cellsize));
}

// The stream cells found so far, flagged as each window is read.
struct StreamTally {
  std::mutex mutex;
  std::int64_t cells = 0;
  std::uint64_t last = 0;
};

}  // namespace

std::vector<std::string> stream_raster_files(const std::string& name) {
  try {
    return gdal_module().open_raster(name)->files();
  } catch (const Stop&) {
    return {};
  }
}

void load_stream_raster(const std::string& name, const std::string& dem, const GridHeader& header,
                        BasinGrids& grids, const Tuning& tuning, std::FILE* log) {
  write_text(log, STREAM_BANNER);
  const std::unique_ptr<RasterFile> opened = gdal_module().open_raster(name);
  const RasterFile& raster = *opened;
  const GridHeader elevation = corner_origin(header);
  const GridHeader streams = raster.header();
  if (!same_grid(elevation, streams)) {
    throw stream_raster_on_other_grid(name, grid_text(streams), dem, grid_text(elevation));
  }
  StreamTally tally;
  read_raster_windows(
      raster, tuning.threads,
      [&](const RasterWindow& window, const std::vector<double>& values, FirstProblem&) {
        std::vector<std::uint64_t> found;
        for (int row = 0; row < window.height; ++row) {
          for (int col = 0; col < window.width; ++col) {
            const double value = values[static_cast<std::size_t>(row) * window.width + col];
            if (value == 0 || std::isnan(value)) {
              continue;
            }
            found.push_back(raster_cell(grids.ncols, window.y + row, window.x + col));
          }
        }
        if (found.empty()) return;
        std::lock_guard lock(tally.mutex);
        for (const std::uint64_t cell : found) grids.mark_stream(cell);
        tally.cells += static_cast<std::int64_t>(found.size());
        tally.last = std::max(tally.last, found.back());
      });
  grids.streams.finish();
  write_text(log, stream_lines_read(tally.cells));
  write_text(log, STREAM_MAP_END);
  const bool any = tally.cells > 0;
  write_text(log, stream_final_location(any ? grids.col_of(tally.last) : 0,
                                        any ? grids.row_of(tally.last) : 0));
}

}  // namespace sinkmark
