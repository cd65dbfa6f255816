// The road entries put in cell order on all threads: the cells are split into
// ranges of about equal numbers of entries, each chunk's entries are moved to
// their ranges in the road map's order, and each range is sorted on its own,
// by a radix sort of its cells that keeps that order within a cell.
#include "input/road_order.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>

#include "support/parallel_for.hpp"

namespace sinkmark {

namespace {

// Entries sampled per range to find the ranges' bounds, and ranges per thread,
// so that ranges of unequal work still share out evenly.
constexpr std::uint64_t SAMPLES_PER_RANGE = 64;
constexpr unsigned RANGES_PER_THREAD = 8;
// The waves in which the chunks' entries are moved to their ranges.
constexpr std::size_t MOVE_WAVES = 4;
// Below this many entries one range does.
constexpr std::uint64_t FEW_ENTRIES = 4096;
// The bits of the cell sorted at a time, and the room for a range, as a
// multiple of the mean range.
constexpr int DIGIT_BITS = 11;
constexpr std::size_t DIGIT_VALUES = std::size_t{1} << DIGIT_BITS;
constexpr std::uint64_t ROOM_PER_MEAN_RANGE = 3;
// Below this many entries a range is sorted in place: counting them by digit
// would clear and scan far more counts than there are entries.
constexpr std::size_t FEW_TO_COUNT = 256;

std::uint32_t place_of(const RoadEntry& entry) {
  return std::bit_cast<std::uint32_t>(entry.elev);
}

// The first cells of the ranges after the first, from cells sampled evenly
// across the road map.
std::vector<std::uint64_t> range_bounds(const std::vector<std::vector<RoadEntry>>& chunks,
                                        const std::vector<std::uint64_t>& starts,
                                        std::uint64_t entries, unsigned threads) {
  if (entries < FEW_ENTRIES) return {};
  const std::uint64_t ranges = std::uint64_t{RANGES_PER_THREAD} * std::max(threads, 1u);
  const std::uint64_t samples = std::min(entries, ranges * SAMPLES_PER_RANGE);
  std::vector<std::uint64_t> cells;
  cells.reserve(samples);
  for (std::uint64_t sample = 0; sample < samples; ++sample) {
    const std::uint64_t place = sample * entries / samples;
    const auto chunk = static_cast<std::size_t>(
        std::upper_bound(starts.begin(), starts.end(), place) - starts.begin() - 1);
    cells.push_back(chunks[chunk][static_cast<std::size_t>(place - starts[chunk])].cell);
  }
  std::sort(cells.begin(), cells.end());
  std::vector<std::uint64_t> bounds;
  for (std::uint64_t range = 1; range < ranges; ++range) {
    const std::uint64_t bound = cells[static_cast<std::size_t>(range * samples / ranges)];
    if (bounds.empty() || bound > bounds.back()) bounds.push_back(bound);
  }
  return bounds;
}

std::size_t range_of(const std::vector<std::uint64_t>& bounds, std::uint64_t cell) {
  return static_cast<std::size_t>(std::upper_bound(bounds.begin(), bounds.end(), cell) -
                                  bounds.begin());
}

// Where each chunk's entries of each range go: range by range, and within a
// range chunk by chunk; then, at ranges * chunks, where each range begins,
// and where the last ends.
std::vector<std::uint64_t> places_of(const std::vector<std::vector<RoadEntry>>& chunks,
                                     const std::vector<std::uint64_t>& bounds, unsigned threads) {
  const std::size_t ranges = bounds.size() + 1;
  std::vector<std::uint64_t> places(chunks.size() * ranges + ranges + 1, 0);
  // Each chunk counts its entries of each range in its own part of the places.
  for_each_item(threads, chunks.size(), [&](std::uint64_t chunk) {
    std::uint64_t* const counts = &places[chunk * ranges];
    for (const RoadEntry& entry : chunks[chunk]) ++counts[range_of(bounds, entry.cell)];
  });
  std::uint64_t* const range_starts = &places[chunks.size() * ranges];
  std::uint64_t place = 0;
  for (std::size_t range = 0; range < ranges; ++range) {
    range_starts[range] = place;
    for (std::size_t chunk = 0; chunk < chunks.size(); ++chunk) {
      const std::uint64_t count = places[chunk * ranges + range];
      places[chunk * ranges + range] = place;
      place += count;
    }
  }
  range_starts[ranges] = place;
  return places;
}

// What a thread sorts a range with: room for its entries, and a count per
// digit value.
struct SortRoom {
  std::vector<RoadEntry> entries;
  std::vector<std::size_t> counts;
};

// The threads' rooms, each made when a thread first needs one, all of one
// size, and taken and given back from range to range: none is freed or grown
// while the threads sort, so that no memory is unmapped while they run. A
// room that memory does not allow is empty.
class SortRooms {
 public:
  explicit SortRooms(std::size_t entries) : entries_(entries) {}
  std::size_t entries() const { return entries_; }
  SortRoom take() {
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        SortRoom room = std::move(free_.back());
        free_.pop_back();
        return room;
      }
    }
    try {
      return SortRoom{std::vector<RoadEntry>(entries_), std::vector<std::size_t>(DIGIT_VALUES)};
    } catch (const std::bad_alloc&) {
      // The range is sorted in place instead.
      return SortRoom{};
    }
  }
  void give(SortRoom room) {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(room));
  }

 private:
  std::size_t entries_;
  std::mutex mutex_;
  std::vector<SortRoom> free_;
};

// Sorts entries by cell, keeping the order of entries on one cell: a radix
// sort of the cells' offsets from the lowest, DIGIT_BITS at a time.
void radix_sort_by_cell(RoadEntry* first, std::size_t count, SortRoom& room) {
  if (count < 2) return;
  const auto [lowest, highest] = std::minmax_element(
      first, first + count, [](const RoadEntry& a, const RoadEntry& b) { return a.cell < b.cell; });
  const std::uint64_t base = lowest->cell;
  const int bits = std::bit_width(highest->cell - base);
  RoadEntry* from = first;
  RoadEntry* to = room.entries.data();
  for (int shift = 0; shift < bits; shift += DIGIT_BITS) {
    const auto digit = [base, shift](const RoadEntry& entry) {
      return static_cast<std::size_t>(((entry.cell - base) >> shift) & (DIGIT_VALUES - 1));
    };
    std::fill(room.counts.begin(), room.counts.end(), 0);
    for (std::size_t i = 0; i < count; ++i) ++room.counts[digit(from[i])];
    std::exclusive_scan(room.counts.begin(), room.counts.end(), room.counts.begin(),
                        std::size_t{0});
    for (std::size_t i = 0; i < count; ++i) to[room.counts[digit(from[i])]++] = from[i];
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + count, first);
}

// Sorts the entries of one range, which come in the road map's order, by cell
// and within a cell in that order, and clears the places; returns the place of
// the first entry beyond per_cell entries on its cell, or NO_ENTRY. A range
// of few entries, one larger than the rooms (the entries of a crowded cell),
// or one without a room, is sorted in place by cell and place.
std::uint64_t sort_range(std::vector<RoadEntry>::iterator first,
                         std::vector<RoadEntry>::iterator last, std::size_t per_cell,
                         SortRooms& rooms) {
  const auto count = static_cast<std::size_t>(last - first);
  SortRoom room = count >= FEW_TO_COUNT && count <= rooms.entries() ? rooms.take() : SortRoom{};
  if (!room.entries.empty()) {
    radix_sort_by_cell(std::to_address(first), count, room);
    rooms.give(std::move(room));
  } else {
    std::sort(first, last, [](const RoadEntry& a, const RoadEntry& b) {
      return a.cell != b.cell ? a.cell < b.cell : place_of(a) < place_of(b);
    });
  }
  std::uint64_t beyond = NO_ENTRY;
  for (auto run = first; run != last;) {
    const std::uint64_t cell = run->cell;
    const auto run_end =
        std::find_if(run, last, [cell](const RoadEntry& entry) { return entry.cell != cell; });
    if (static_cast<std::size_t>(run_end - run) > per_cell) {
      beyond =
          std::min<std::uint64_t>(beyond, place_of(run[static_cast<std::ptrdiff_t>(per_cell)]));
    }
    for (; run != run_end; ++run) run->elev = 0.0f;
  }
  return beyond;
}

}  // namespace

std::uint64_t order_road_entries(std::vector<std::vector<RoadEntry>>& chunks,
                                 std::vector<RoadEntry>& roads, std::int32_t per_cell,
                                 unsigned threads) {
  std::vector<std::uint64_t> starts(chunks.size());
  std::uint64_t entries = 0;
  for (std::size_t chunk = 0; chunk < chunks.size(); ++chunk) {
    starts[chunk] = entries;
    entries += chunks[chunk].size();
  }
  const std::vector<std::uint64_t> bounds = range_bounds(chunks, starts, entries, threads);
  const std::size_t ranges = bounds.size() + 1;
  std::vector<std::uint64_t> places = places_of(chunks, bounds, threads);
  roads.resize(entries);
  // The chunks are moved in a few waves, each freed once the threads are done
  // with it: unmapping memory while they run interrupts every core the
  // process runs on, and freeing all at the end would hold twice the entries.
  const std::size_t wave = (chunks.size() + MOVE_WAVES - 1) / MOVE_WAVES;
  for (std::size_t first = 0; first < chunks.size(); first += wave) {
    const std::size_t count = std::min(wave, chunks.size() - first);
    for_each_item(threads, count, [&](std::uint64_t item) {
      const std::size_t chunk = first + static_cast<std::size_t>(item);
      std::uint64_t* next = &places[chunk * ranges];
      auto place = static_cast<std::uint32_t>(starts[chunk]);
      for (const RoadEntry& entry : chunks[chunk]) {
        roads[next[range_of(bounds, entry.cell)]++] = {entry.cell, entry.id,
                                                       std::bit_cast<float>(place++)};
      }
    });
    for (std::size_t chunk = first; chunk < first + count; ++chunk) {
      std::vector<RoadEntry>().swap(chunks[chunk]);
    }
  }
  const std::uint64_t* const range_starts = &places[chunks.size() * ranges];
  std::atomic<std::uint64_t> first_beyond = NO_ENTRY;
  // Rooms for ranges of up to a few times their mean size, as the sampled
  // bounds make nearly all, and never for more entries than there are.
  SortRooms rooms(static_cast<std::size_t>(std::min<std::uint64_t>(
      entries, std::max<std::uint64_t>(FEW_ENTRIES, ROOM_PER_MEAN_RANGE * entries / ranges))));
  for_each_item(threads, ranges, [&](std::uint64_t range) {
    const std::uint64_t beyond =
        sort_range(roads.begin() + static_cast<std::ptrdiff_t>(range_starts[range]),
                   roads.begin() + static_cast<std::ptrdiff_t>(range_starts[range + 1]),
                   static_cast<std::size_t>(per_cell), rooms);
    for (std::uint64_t seen = first_beyond.load();
         beyond < seen && !first_beyond.compare_exchange_weak(seen, beyond);) {
    }
  });
  return first_beyond;
}

}  // namespace sinkmark
