// A raster's band read window by window on every thread, each with its own
// dataset, as GDAL's datasets are not to be shared between threads.
#include "input/raster_file.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

#include "support/workers.hpp"

namespace sinkmark {

void FirstProblem::offer(std::uint64_t cell, std::exception_ptr problem) {
  std::lock_guard lock(mutex_);
  if (cell >= cell_) return;
  cell_ = cell;
  problem_ = problem;
}

bool FirstProblem::before(std::uint64_t cell) const {
  std::lock_guard lock(mutex_);
  return cell_ < cell;
}

void FirstProblem::rethrow() const {
  std::lock_guard lock(mutex_);
  if (problem_) std::rethrow_exception(problem_);
}

void read_raster_windows(const RasterFile& raster, unsigned threads, const WindowUse& use) {
  const std::vector<RasterWindow> windows = raster.windows();
  const auto ncols = static_cast<std::uint64_t>(raster.ncols());
  std::atomic<std::size_t> next{0};
  FirstProblem problems;
  // Each thread opens the raster again on its first window: the caller's
  // handle serves the calling thread.
  const auto task = [&](const RasterFile* own) {
    std::unique_ptr<RasterFile> opened;
    std::vector<double> values;
    std::vector<std::byte> block;
    for (std::size_t i; (i = next.fetch_add(1)) < windows.size();) {
      const RasterWindow& window = windows[i];
      const std::uint64_t first = raster_cell(ncols, window.y, window.x);
      if (problems.before(first)) continue;
      try {
        if (own == nullptr) {
          opened = gdal_module().open_raster(raster.name());
          own = opened.get();
        }
        own->read(window, values, block);
        use(window, values, problems);
      } catch (...) {
        problems.offer(first, std::current_exception());
      }
    }
  };
  Workers::for_threads(std::max(threads, 1u)).run([&] { task(nullptr); }, [&] { task(&raster); });
  problems.rethrow();
}

}  // namespace sinkmark
