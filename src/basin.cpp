// Storage of the basin's layers, and the clearing phase.
#include <algorithm>

#include "phases.hpp"

namespace sinkmark {

// Plain pages: huge pages would save page faults on a fresh layer, but the
// kernel's compaction for them makes runs slower and less steady.
void* allocate_layer_bytes(std::size_t bytes) {
  void* layer = std::malloc(std::max(bytes, std::size_t{1}));
  if (layer == nullptr) throw allocation_failure();
  return layer;
}

void clear_layers(BasinGrids& grids, std::FILE* log) {
  std::fputs("Initializing stream and road locations and sinks to blank\n", log);
  std::fill_n(grids.cells.get(), grids.cell_count(), std::uint8_t{0});
  grids.roads.clear();
  std::fputs("We assume that the road and stream files have 0,0 as their top left corner \n", log);
}

}  // namespace sinkmark
