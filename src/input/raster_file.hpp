// A raster's band read by windows on every thread, each with its own handle
// on the raster, and the first problem found in row-major order.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gdal/gdal_module.hpp"

namespace sinkmark {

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

}  // namespace sinkmark
