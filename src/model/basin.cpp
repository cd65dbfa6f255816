// The basin model's storage of stream cells, road entries, sinks and segments.
#include "model/basin.hpp"

#include <algorithm>
#include <cassert>

namespace sinkmark {

// Emptying bits_ puts the set back in list form, since the other methods tell the form by whether
// bits_ is empty.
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
  // The extra word holds a last partial group of 64 cells, and keeps bits_ from ever being empty
  // in this form.
  bits_.assign(cell_count_ / 64 + 1, 0);
  for (const std::uint64_t cell : list_) bits_[cell / 64] |= std::uint64_t{1} << (cell % 64);
  // Swapping with a temporary frees the list's storage, which clear() would keep.
  std::vector<std::uint64_t>().swap(list_);
}

void StreamCells::finish() {
  // The binary search in contains() needs this order. In bit form the list is empty and nothing
  // happens.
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

// Linear probing from a multiplicative hash: returns the id's bucket, or the free one where it
// would go. The mask needs a power of two as size, and the loop needs a free bucket to end. With
// 64 buckets, id 1 starts at 57 and tries 58 next.
std::size_t SegmentTable::bucket_of(std::int32_t id) const {
  const std::size_t mask = index_.size() - 1;
  std::size_t bucket =
      static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 32) &
      mask;
  while (index_[bucket].id != 0 && index_[bucket].id != id) bucket = (bucket + 1) & mask;
  return bucket;
}

void SegmentTable::reindex(std::size_t buckets) {
  index_.assign(buckets, Bucket{});
  for (std::size_t at = 0; at < segments_.size(); ++at) {
    index_[bucket_of(segments_[at].id)] = {segments_[at].id, static_cast<std::uint32_t>(at)};
  }
}

void SegmentTable::enter(std::int32_t id) {
  assert(id >= 1);
  // At most half the buckets are taken, so that a search ends soon.
  if (2 * (segments_.size() + 1) > index_.size()) {
    // Growth comes before the lookup because it replaces the buckets. With 32 segments in 64
    // buckets, the next call doubles them, even for an id already held.
    reindex(std::max<std::size_t>(64, 2 * index_.size()));
  }
  Bucket& bucket = index_[bucket_of(id)];
  if (bucket.id == id) return;
  bucket = {id, static_cast<std::uint32_t>(segments_.size())};
  segments_.push_back(Segment{id});
}

void SegmentTable::finish() {
  std::sort(segments_.begin(), segments_.end(),
            [](const Segment& a, const Segment& b) { return a.id < b.id; });
  // Sorting moved the segments, so the slots in the index are stale.
  reindex(index_.size());
  constexpr std::size_t SLOTS_PER_SEGMENT = 8;
  slots_.clear();
  // With 100 segments, a largest id of 799 gets the direct table, while 800 leaves lookups to the
  // index.
  if (segments_.empty() ||
      static_cast<std::size_t>(segments_.back().id) >= SLOTS_PER_SEGMENT * segments_.size()) {
    return;
  }
  slots_.assign(static_cast<std::size_t>(segments_.back().id) + 1, NO_DIRECT_SLOT);
  for (std::size_t at = 0; at < segments_.size(); ++at) {
    slots_[static_cast<std::size_t>(segments_[at].id)] = static_cast<std::uint32_t>(at);
  }
}

void SegmentTable::clear() {
  segments_.clear();
  index_.clear();
  slots_.clear();
  maxid = 0;
  nroadrecords = 0;
}

std::size_t SegmentTable::slot(std::int32_t id) const {
  // Id 0 would match a free bucket, and an empty index has no bucket to probe.
  if (id < 1 || index_.empty()) return NO_SLOT;
  if (!slots_.empty()) {
    if (static_cast<std::size_t>(id) >= slots_.size()) return NO_SLOT;
    const std::uint32_t at = slots_[static_cast<std::size_t>(id)];
    // The 32-bit marker has to be translated, as widening it would not give NO_SLOT.
    return at == NO_DIRECT_SLOT ? NO_SLOT : at;
  }
  const Bucket& bucket = index_[bucket_of(id)];
  return bucket.id == id ? bucket.slot : NO_SLOT;
}

BasinGrids make_grids(const GridHeader& header) {
  BasinGrids grids;
  grids.ncols = static_cast<std::uint64_t>(header.ncols);
  grids.nrows = static_cast<std::uint64_t>(header.nrows);
  grids.nodata.header_value = header.NODATA_value;
  // Must follow the two sizes, from which cell_count() is computed in 64 bits.
  grids.streams.reset(grids.cell_count());
  return grids;
}

}  // namespace sinkmark
