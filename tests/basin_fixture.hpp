// Small in-memory basins for the phase tests.
#pragma once

#include <algorithm>
#include <vector>

#include "basin.hpp"

namespace sinkmark::testing {

// A grid of the given size with the given elevations (row-major) and every
// other layer empty.
inline BasinGrids make_grid(std::size_t ncols, std::size_t nrows, std::vector<float> elev = {}) {
  BasinGrids grids;
  grids.ncols = ncols;
  grids.nrows = nrows;
  elev.resize(ncols * nrows);
  grids.elev = allocate_layer<float>(ncols * nrows);
  std::copy(elev.begin(), elev.end(), grids.elev.get());
  grids.cells = allocate_layer<std::uint8_t>(ncols * nrows);
  std::fill_n(grids.cells.get(), ncols * nrows, std::uint8_t{0});
  return grids;
}

}  // namespace sinkmark::testing
