// The ordering of the road entries by cell, against a stable sort of them.
#include "input/road_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

namespace sinkmark {
namespace {

struct OrderCase {
  const char* name;
  std::uint64_t entries;
  // Cells are drawn below this; a share of the entries go to one crowded cell.
  std::uint64_t cells;
  double crowded_share;
};

std::vector<std::vector<RoadEntry>> chunks_of(const OrderCase& c, std::mt19937_64& random) {
  std::vector<std::vector<RoadEntry>> chunks(1);
  std::uniform_int_distribution<std::uint64_t> cell(0, c.cells - 1);
  std::uniform_real_distribution<double> share(0, 1);
  for (std::uint64_t i = 0; i < c.entries; ++i) {
    if (chunks.back().size() == 1000) chunks.emplace_back();
    const std::uint64_t at = share(random) < c.crowded_share ? c.cells / 2 : cell(random);
    chunks.back().emplace_back(at, static_cast<std::int32_t>(i), 0.0f);
  }
  return chunks;
}

// Cells spread over 2^40 take four passes of the radix sort; a crowded cell
// makes a range larger than the threads' rooms, which is sorted otherwise;
// no entries make empty ranges.
TEST(OrderRoadEntries, OrdersByCellKeepingTheRoadMapOrderWithinACell) {
  const std::vector<OrderCase> cases = {
      {"none", 0, 20, 0.0},
      {"few", 50, 20, 0.0},
      {"wide", 200000, std::uint64_t{1} << 40, 0.0},
      {"dense", 200000, 3000, 0.0},
      {"crowded", 200000, std::uint64_t{1} << 30, 0.5},
  };
  std::mt19937_64 random(20261219);
  for (const OrderCase& c : cases) {
    for (const unsigned threads : {1u, 3u, 16u}) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads) + " threads");
      std::vector<std::vector<RoadEntry>> chunks = chunks_of(c, random);
      std::vector<RoadEntry> expected;
      for (const std::vector<RoadEntry>& chunk : chunks) {
        expected.insert(expected.end(), chunk.begin(), chunk.end());
      }
      std::stable_sort(expected.begin(), expected.end(),
                       [](const RoadEntry& a, const RoadEntry& b) { return a.cell < b.cell; });
      std::vector<RoadEntry> roads;
      EXPECT_EQ(
          order_road_entries(chunks, roads, std::numeric_limits<std::int32_t>::max(), threads),
          NO_ENTRY);
      ASSERT_EQ(roads.size(), expected.size());
      for (std::size_t i = 0; i < roads.size(); ++i) {
        ASSERT_EQ(std::tie(roads[i].cell, roads[i].id, roads[i].elev),
                  std::tie(expected[i].cell, expected[i].id, expected[i].elev))
            << "entry " << i;
      }
    }
  }
}

// The first entry, in the road map's order, to come to a full cell.
TEST(OrderRoadEntries, FindsTheFirstEntryBeyondTheLimitPerCell) {
  std::vector<std::vector<RoadEntry>> chunks(3);
  for (std::int32_t i = 0; i < 3000; ++i) {
    chunks[static_cast<std::size_t>(i) / 1000].emplace_back(
        static_cast<std::uint64_t>(i % 700) * 977, i, 0.0f);
  }
  std::vector<RoadEntry> roads;
  // Cell 0 gets its fifth entry at place 2800, earlier than any other cell.
  EXPECT_EQ(order_road_entries(chunks, roads, 4, 4), 2800u);
}

}  // namespace
}  // namespace sinkmark
