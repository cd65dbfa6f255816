// Small in-memory basins and the tunings that the phase tests run under.
#pragma once

#include <cstdint>
#include <vector>

#include "model/basin.hpp"
#include "support/tuning.hpp"

namespace sinkmark::testing {

// A grid of the given size with no stream, road or sink.
inline BasinGrids make_grid(std::int32_t ncols, std::int32_t nrows) {
  GridHeader header;
  header.ncols = ncols;
  header.nrows = nrows;
  return make_grids(header);
}

// One thread and large chunks, and several threads with chunks so small that
// their boundaries fall inside values, line ends, CRLF pairs and the header.
inline const std::vector<Tuning> TUNINGS = {{1, CHUNK_BYTES}, {1, 1},  {4, 1},
                                            {3, 5},           {2, 64}, {8, 4096}};

}  // namespace sinkmark::testing
