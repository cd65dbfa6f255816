// The road entries of a road map read in chunks, put in cell order on all
// threads, with the check of the limit of records per cell.
#pragma once

#include <cstdint>
#include <vector>

#include "model/basin.hpp"

namespace sinkmark {

// Where no entry is beyond the limit.
inline constexpr std::uint64_t NO_ENTRY = ~std::uint64_t{0};
// The most entries that the ordering takes: each carries its place in the
// road map in 32 bits while it is ordered.
inline constexpr std::uint64_t MOST_ORDERED_ENTRIES = std::uint64_t{1} << 32;

// Moves the entries of the chunks, which come in the road map's order, into
// roads, ordered by cell and within a cell in the road map's order; the
// chunks are emptied. Returns the place in the road map's order of the first
// entry that comes to a cell holding per_cell entries already, or NO_ENTRY.
// The entries together are fewer than MOST_ORDERED_ENTRIES.
std::uint64_t order_road_entries(std::vector<std::vector<RoadEntry>>& chunks,
                                 std::vector<RoadEntry>& roads, std::int32_t per_cell,
                                 unsigned threads);

}  // namespace sinkmark
