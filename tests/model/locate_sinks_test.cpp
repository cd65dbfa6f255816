// The sink locator on small grids: crossings before lowest cells, ties in
// row-major order, segments without a sink.
#include "model/locate_sinks.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fixtures.hpp"
#include "input/deferred_report.hpp"

namespace sinkmark {
namespace {

using testing::make_grid;

// Column first, as in the road map; grids.index takes the row first.
struct Road {
  std::size_t col;
  std::size_t row;
  std::int32_t id;
};

struct Cell {
  std::int32_t col;
  std::int32_t row;
  bool operator==(const Cell&) const = default;
};

struct SinkCase {
  const char* name;
  std::vector<float> elev;           // a 3 by 3 grid, row-major
  std::vector<std::size_t> streams;  // cell indices
  std::vector<Road> roads;           // in road map order
  std::vector<Cell> sinks;           // of ids 1 to maxid; {-1, -1} for none
  // Both tallies count segments, so a cell that two segments share counts twice here and once in
  // sink_cells.
  std::int32_t nstreamsinks;
  std::int32_t nelevsinks;
  std::vector<std::uint64_t> sink_cells;  // each sink cell once, in row-major order
};

// Loads the roads as the road map reader and the elevation grid leave them:
// ordered by cell, each with its cell's value.
void load(BasinGrids& grids, SegmentTable& segments, const SinkCase& c) {
  // Stream marks and road records go in first; finish and order_roads follow the last of them,
  // before locate_sinks reads the model.
  for (const std::size_t cell : c.streams) grids.mark_stream(cell);
  grids.streams.finish();
  for (const Road& road : c.roads) {
    grids.add_road(grids.index(road.row, road.col), road.id);
    segments.enter(road.id);
    segments.maxid = std::max(segments.maxid, road.id);
  }
  grids.order_roads();
  segments.finish();
  // The elevations go in unchanged, -9999 too, so ranking the no-data cells is left to
  // locate_sinks.
  for (RoadEntry& entry : grids.roads) entry.elev = c.elev[entry.cell];
}

TEST(LocateSinks, PicksTheLowestCrossingOrElseTheLowestCell) {
  // Equal elevations leave the choice to the position alone.
  const std::vector<float> flat(9, 10.0f);
  // Cells are numbered row * 3 + column. In the tie across rows the records lie in cells 6 and 2,
  // and cell 2 wins though its record comes second and its column is higher. The bound of 200000
  // applies to lowest cells alone: segment 1 has no sink there, while a crossing at 250000 gives
  // one. In the no-data case segment 1 takes -3, below the 9999 that stands for -9999, and segment
  // 2 takes 9998, just below it.
  const std::vector<SinkCase> cases = {
      {"tie in one row goes to the lower column",
       flat,
       {},
       {{2, 1, 1}, {0, 1, 1}},
       {{0, 1}},
       0,
       1,
       {3}},
      {"tie across rows goes to the lower row",
       flat,
       {},
       {{0, 2, 1}, {2, 0, 1}},
       {{2, 0}},
       0,
       1,
       {2}},
      {"a crossing wins over a lower cell off the channel",
       {9, 9, 9, 1, 5, 9, 9, 9, 9},
       {4},
       {{0, 1, 1}, {1, 1, 1}},
       {{1, 1}},
       1,
       0,
       {4}},
      {"the lowest of several crossings",
       {9, 7, 9, 9, 3, 9, 9, 5, 9},
       {1, 4, 7},
       {{1, 0, 1}, {1, 1, 1}, {1, 2, 1}},
       {{1, 1}},
       1,
       0,
       {4}},
      {"equal crossings go to the first in row-major order",
       flat,
       {2, 6},
       {{0, 2, 1}, {2, 0, 1}},
       {{2, 0}},
       1,
       0,
       {2}},
      {"a crossing at 200000 or above still counts",
       {1, 250000, 9, 9, 9, 9, 9, 9, 9},
       {1},
       {{0, 0, 1}, {1, 0, 1}},
       {{1, 0}},
       1,
       0,
       {1}},
      {"elevations of 200000 or more are never a lowest cell",
       {200000, 300000, 9, 9, 9, 9, 9, 9, 9},
       {},
       {{0, 0, 1}, {1, 0, 1}, {2, 0, 2}},
       {{-1, -1}, {2, 0}},
       0,
       1,
       {2}},
      {"negative elevations and no-data cells take part, held at 9999",
       {-9999, -3, 9998, 9, 9, 9, 9, 9, 9},
       {},
       {{0, 0, 1}, {1, 0, 1}, {0, 0, 2}, {2, 0, 2}},
       {{1, 0}, {2, 0}},
       0,
       2,
       {1, 2}},
      {"an id that no record carries has no sink",
       flat,
       {},
       {{1, 1, 3}},
       {{-1, -1}, {-1, -1}, {1, 1}},
       0,
       1,
       {4}},
      {"two segments may share a sink",
       {9, 9, 9, 9, 1, 9, 9, 9, 9},
       {},
       {{0, 0, 1}, {1, 1, 1}, {1, 1, 2}, {2, 2, 2}},
       {{1, 1}, {1, 1}},
       0,
       2,
       {4}},
      {"sink cells are in row-major order whatever their segments' ids",
       flat,
       {},
       {{2, 2, 1}, {0, 0, 2}},
       {{2, 2}, {0, 0}},
       0,
       2,
       {0, 8}},
  };
  for (const SinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    BasinGrids grids = make_grid(3, 3);
    SegmentTable segments;
    load(grids, segments, c);
    const DeferredLog log;
    const SinkTallies tallies = locate_sinks(grids, segments, log.file());
    std::vector<Cell> sinks;
    // Ids run from 1 to maxid without gaps, so the expected list also has an entry for an id that
    // no record carries; find may give a null pointer for it.
    for (std::int32_t id = 1; id <= segments.maxid; ++id) {
      const Segment* segment = segments.find(id);
      sinks.push_back(segment != nullptr && segment->has_sink
                          ? Cell{segment->sinkcol, segment->sinkrow}
                          : Cell{-1, -1});
    }
    EXPECT_EQ(sinks, c.sinks);
    EXPECT_EQ(tallies.nstreamsinks, c.nstreamsinks);
    EXPECT_EQ(tallies.nelevsinks, c.nelevsinks);
    EXPECT_EQ(tallies.nsinks, c.nstreamsinks + c.nelevsinks);
    // One entry for each distinct cell, in index order: sinks at cells 8 and 0, for ids 1 and 2,
    // give 0, 8.
    EXPECT_EQ(grids.sinks, c.sink_cells);
  }
}

TEST(LocateSinks, WritesTheRuleAndTheTotals) {
  BasinGrids grids = make_grid(1, 1);
  SegmentTable segments;
  const DeferredLog log;
  // Without any road the rule and both totals are still written, with zeros.
  locate_sinks(grids, segments, log.file());
  EXPECT_EQ(log.text(),
            "Defining sinks over entire basin\n"
            "If road segment intersects stream channel then sink is at stream channel;\n"
            "otherwise sink is at minimum elevation\n"
            "Got the sinks for 0 out of 0 road segments.\n"
            "Total number of sinks = 0\n");
}

}  // namespace
}  // namespace sinkmark
