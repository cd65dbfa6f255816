// The basin model's storage of stream cells, road entries and sinks.
#include "model/basin.hpp"

#include <algorithm>

namespace sinkmark {

void StreamCells::reset(std::uint64_t cell_count) {
  cell_count_ = cell_count;
  list_.clear();
  bits_.clear();
}

void StreamCells::mark(std::uint64_t cell) {
  if (!bits_.empty()) {
    bits_[cell / 64] |= std::uint64_t{1} << (cell % 64);
    return;
  }
  list_.push_back(cell);
  // The list, with the room a vector keeps for growth, stays within the size
  // of the bits.
  if (list_.size() >= (cell_count_ / 64 + 1) / 2) switch_to_bits();
}

void StreamCells::switch_to_bits() {
  bits_.assign(cell_count_ / 64 + 1, 0);
  for (const std::uint64_t cell : list_) bits_[cell / 64] |= std::uint64_t{1} << (cell % 64);
  std::vector<std::uint64_t>().swap(list_);
}

void StreamCells::finish() {
  std::sort(list_.begin(), list_.end());
  list_.erase(std::unique(list_.begin(), list_.end()), list_.end());
}

bool StreamCells::contains(std::uint64_t cell) const {
  if (!bits_.empty()) return (bits_[cell / 64] >> (cell % 64) & 1) != 0;
  return std::binary_search(list_.begin(), list_.end(), cell);
}

void BasinGrids::order_roads() {
  std::stable_sort(roads.begin(), roads.end(),
                   [](const RoadEntry& a, const RoadEntry& b) { return a.cell < b.cell; });
}

void BasinGrids::order_sinks() {
  std::sort(sinks.begin(), sinks.end());
  sinks.erase(std::unique(sinks.begin(), sinks.end()), sinks.end());
}

BasinGrids make_grids(const GridHeader& header) {
  BasinGrids grids;
  grids.ncols = static_cast<std::uint64_t>(header.ncols);
  grids.nrows = static_cast<std::uint64_t>(header.nrows);
  grids.nodata.header_value = header.NODATA_value;
  grids.streams.reset(grids.cell_count());
  return grids;
}

}  // namespace sinkmark
