// Small in-memory basins for the phase tests.
#pragma once

#include <cstring>
#include <memory>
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
  grids.elev = std::make_unique<float[]>(ncols * nrows);
  std::memcpy(grids.elev.get(), elev.data(), elev.size() * sizeof(float));
  grids.cells = std::make_unique<std::uint8_t[]>(ncols * nrows);
  return grids;
}

}  // namespace sinkmark::testing
