// Storage of the basin's layers, and the clearing phase.
#include <sys/mman.h>

#include <algorithm>

#include "phases.hpp"

namespace sinkmark {

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

}  // namespace

// A large layer is aligned to and advised for huge pages: filling a fresh
// layer of 4 KiB pages spends a good part of a run in page faults.
void* allocate_layer_bytes(std::size_t bytes) {
  const bool large = bytes >= HUGE_PAGE;
  const std::size_t rounded = large ? (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE : bytes;
  void* layer =
      large ? std::aligned_alloc(HUGE_PAGE, rounded) : std::malloc(std::max(bytes, std::size_t{1}));
  if (layer == nullptr) throw allocation_failure();
#ifdef MADV_HUGEPAGE
  if (large) madvise(layer, rounded, MADV_HUGEPAGE);
#endif
  return layer;
}

void clear_layers(BasinGrids& grids, std::FILE* log) {
  std::fputs("Initializing stream and road locations and sinks to blank\n", log);
  std::fill_n(grids.cells.get(), grids.cell_count(), std::uint8_t{0});
  grids.roads.clear();
  std::fputs("We assume that the road and stream files have 0,0 as their top left corner \n", log);
}

}  // namespace sinkmark
