// A raster that GDAL reads: its identification, its georeferencing in the
// terms of a grid header, and band 1 read by windows on every thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "input/byte_source.hpp"
#include "model/basin.hpp"

class GDALDataset;
class GDALRasterBand;

namespace sinkmark {

// Whether the input is a raster that GDAL reads, other than a text grid, which
// the tool's own reader takes: decided by the file's content, and only for a
// regular file, as GDAL's look at a pipe would take bytes from it.
bool is_gdal_raster(const SourceOpener& opener, const std::string& name);

// A block of cells of the raster: columns x to x + width, rows y to y + height.
struct RasterWindow {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Band 1 of a raster, open for reading.
class RasterFile {
 public:
  // Opens the raster; one that GDAL cannot open, or that has no band, stops
  // the run with GDAL's reason.
  explicit RasterFile(const std::string& name);
  ~RasterFile();
  RasterFile(RasterFile&&) noexcept;
  RasterFile& operator=(RasterFile&&) noexcept;

  const std::string& name() const { return name_; }
  std::int32_t ncols() const;
  std::int32_t nrows() const;
  // The grid header of the geotransform, its origin at the lower left corner;
  // a raster without one has its origin at 0, 0 and cells of 1. A rotated or
  // sheared raster, one whose rows or columns run the wrong way, and cells
  // that are not square stop the run. The header has no NODATA_value of its
  // own: values equal to the band's no-data value are read as the marker.
  GridHeader header() const;
  // The band's no-data value, when it has one.
  std::optional<double> nodata() const;
  // The raster's coordinate system as WKT in one of GDAL's formats
  // ("WKT1_ESRI", "WKT2_2019"); none when it has none or the format cannot
  // express it.
  std::optional<std::string> coordinate_system(const char* format) const;
  // The files that make up the raster, the raster itself among them.
  std::vector<std::string> files() const;
  // The windows that the band is read by, in row-major order of their first
  // cells: its blocks where they are small, else bands of whole rows.
  std::vector<RasterWindow> windows() const;
  // Reads a window's values as 64-bit reals, row by row, block holding what
  // it needs between reads; a failed read stops the run.
  void read(const RasterWindow& window, std::vector<double>& values,
            std::vector<std::byte>& block) const;

 private:
  // The size of the windows, and whether they are the band's own blocks.
  struct Blocks {
    int width = 0;
    int height = 0;
    bool whole = false;
  };
  Blocks blocks() const;
  bool read_block(const RasterWindow& window, std::vector<double>& values,
                  std::vector<std::byte>& block) const;

  std::string name_;
  std::unique_ptr<GDALDataset, void (*)(GDALDataset*)> dataset_;
  GDALRasterBand* band_ = nullptr;
};

// The problem found first in row-major order, among those found by windows
// read in any order: so that the stop is the same whatever the threads.
class FirstProblem {
 public:
  // Keeps the problem when no problem is known at or before its cell.
  void offer(std::uint64_t cell, std::exception_ptr problem);
  // Whether a problem is known before the cell, so that a window from there
  // need not be read.
  bool before(std::uint64_t cell) const;
  // Throws the problem kept, if any.
  void rethrow() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t cell_ = UINT64_MAX;
  std::exception_ptr problem_;
};

// Reads every window of the raster's band once, on up to threads threads,
// each with its own handle on the raster, and gives use(window, values) each
// window's values; use runs on several threads at once. A window's failed
// read, or a stop that use throws, is a problem at the window's first cell;
// the first problem in row-major order stops the run once all are read.
using WindowUse =
    std::function<void(const RasterWindow&, const std::vector<double>&, FirstProblem&)>;
void read_raster_windows(const RasterFile& raster, unsigned threads, const WindowUse& use);

// The cell of a window's row and column in a grid of ncols columns.
inline std::uint64_t raster_cell(std::uint64_t ncols, std::int64_t row, std::int64_t col) {
  return static_cast<std::uint64_t>(row) * ncols + static_cast<std::uint64_t>(col);
}

// The shortest text that reads back as the same 64-bit real, for messages.
std::string shortest_real(double value);

}  // namespace sinkmark
