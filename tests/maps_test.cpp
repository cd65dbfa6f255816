// The stream map and road map readers on small grids.
#include <gtest/gtest.h>

#include <vector>

#include "basin_fixture.hpp"
#include "phases.hpp"
#include "test_files.hpp"

namespace sinkmark {
namespace {

using testing::CapturedLog;
using testing::make_grid;
using testing::ScratchDir;
using testing::write_file;

// Each test gets a new fixture, and so its own folder, log, segment table and grid of 4 columns
// and 3 rows, where the cell index is row * 4 + column.
class MapTest : public ::testing::Test {
 protected:
  // Both maps are rewritten under the same names, so arguments from an earlier call lead to the
  // newest text. One header count serves both files.
  RunArgs args_with(const std::string& streams, const std::string& roads, int header) {
    write_file(dir_ / "streams.txt", streams);
    write_file(dir_ / "roads.txt", roads);
    RunArgs args;
    args.streammap = (dir_ / "streams.txt").string();
    args.roadmapin = (dir_ / "roads.txt").string();
    args.streamheader = header;
    args.roadheader = header;
    return args;
  }
  std::string stop_message(const RunArgs& args) {
    try {
      read_road_map(args, grids_, segments_, log_.file());
    } catch (const Stop& stop) {
      EXPECT_EQ(stop.status, EXIT_STOPPED);
      return stop.what();
    }
    return "no stop";
  }
  ScratchDir dir_;
  CapturedLog log_;
  BasinGrids grids_ = make_grid(4, 3);
  SegmentTable segments_;
};

TEST_F(MapTest, StreamMapFlagsListedCellsAndSkipsCellsOutsideTheGrid) {
  const RunArgs args =
      args_with("x y\r\n3 2 extra words\r\n\r\n0 0\r\n3 2\r\n4 0\r\n0 -1\n", "", 1);
  read_stream_map(args, grids_, log_.file());
  std::vector<int> flagged;
  for (std::size_t cell = 0; cell < grids_.cell_count(); ++cell)
    flagged.push_back(grids_.stream(cell));
  // Cell (0, 0) is index 0 and (3, 2) is 2 * 4 + 3 = 11; listing (3, 2) a second time changes
  // nothing.
  EXPECT_EQ(flagged, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  const std::string name = args.streammap;
  EXPECT_EQ(log_.text(),
            "\nReading in stream locations...\n"
            "sinkmark: " +
                name +
                ":6: record skipped: cell (column 4, row 0) lies outside the grid "
                "of 4 columns and 3 rows\n"
                "sinkmark: " +
                name +
                ":7: record skipped: cell (column 0, row -1) lies outside the "
                "grid of 4 columns and 3 rows\n"
                "sinkmark: " +
                name +
                ": 2 records skipped in all\n"
                "Number of lines in the input streams files = 6\n"
                "reached end of stream locations file\n"
                "final location was col: 0, row: -1\n");
}

TEST_F(MapTest, RoadEntriesAreOrderedByCellAndKeepTheRoadMapOrderWithinACell) {
  const RunArgs args =
      args_with("", "h\n2 1 7 0 0 0 0\n0 0 3 0 0 0 0\n2 1 5 0 0 0 0\n2 1 7 0 0 0 0\n", 1);
  read_road_map(args, grids_, segments_, log_.file());
  std::vector<std::pair<std::uint64_t, int>> entries;
  for (const RoadEntry& entry : grids_.roads) entries.emplace_back(entry.cell, entry.id);
  // Cell (2, 1) is 1 * 4 + 2 = 6. Its ids stay 7, 5, 7 as in the road map, the repeated one
  // included; sorting by id as well would give 5, 7, 7.
  EXPECT_EQ(entries, (std::vector<std::pair<std::uint64_t, int>>{{0, 3}, {6, 7}, {6, 5}, {6, 7}}));
  EXPECT_EQ(grids_.nroads(6), 3);
  EXPECT_EQ(segments_.maxid, 7);
  EXPECT_EQ(segments_.nroadrecords, 4);
  // The 5 lines are the header and four records. Ids 3, 5 and 7 occur, so the others below the
  // maximum are listed as missing.
  EXPECT_EQ(log_.text(),
            "reading in road locations\n"
            "Number of lines in the input roads files = 5\n"
            "reached end of road locations file\n"
            "final location was col 2 row 1 id 7\n"
            "maximum road id number is 7\n"
            "missing segment id #1\nmissing segment id #2\nmissing segment id #4\n"
            "missing segment id #6\n");
}

TEST_F(MapTest, SkippedRoadRecordsTouchNoLayerAndNotMaxid) {
  const RunArgs args =
      args_with("", "1 1 2 0 0 0 0\n9 9 150 0 0 0 0\n1 1 0 0 0 0 0\n1 1 -4 0 0 0 0\n", 0);
  read_road_map(args, grids_, segments_, log_.file());
  EXPECT_EQ(segments_.maxid, 2);
  // The skipped records, one outside the grid and two with ids below 1, are still in this count,
  // while the skipped id 150 must not raise maxid.
  EXPECT_EQ(segments_.nroadrecords, 4);
  EXPECT_EQ(grids_.roads.size(), 1u);
  EXPECT_EQ(grids_.nroads(grids_.index(1, 1)), 1);
}

TEST_F(MapTest, TheLimitsStopTheRunCellLimitFirst) {
  // Five records in cell (1, 1), the most it may hold, with id 1 twice. The limit counts records:
  // a sixth with id 5 stops the run, although the cell would then have just five different ids.
  const std::string five =
      "1 1 1 0 0 0 0\n1 1 2 0 0 0 0\n1 1 3 0 0 0 0\n1 1 1 0 0 0 0\n1 1 4 0 0 0 0\n";
  const std::string cell_limit =
      "The number of roads per grid cell exceeds the defined maximum 5\n"
      "Change #define NUMROADS and recompile.\n";
  EXPECT_EQ(stop_message(args_with("", five + "1 1 5 0 0 0 0\n", 0)), cell_limit);
  // The sixth record breaks both limits, and the message is the cell's.
  EXPECT_EQ(stop_message(args_with("", five + "1 1 250 0 0 0 0\n", 0)), cell_limit);
  // The two records lie in different cells, so the segment limit is met without the cell limit.
  EXPECT_EQ(
      stop_message(args_with("", "0 0 199 0 0 0 0\n0 1 200 0 0 0 0\n", 0)),
      "Number of road segments exceeds defined maximum.\nEdit #define MAXLINES and recompile.\n");
}

TEST_F(MapTest, MalformedRoadLinesStopAtTheirLine) {
  // The number of fields is checked before their content: "road 7" is reported as two fields, not
  // as a bad column.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1 1 1 0 0 0\n", ":2: expected 7 fields, found 6"},
      {"1 1 1 0 0 0 0 0\n", ":2: expected 7 fields, found 8"},
      {"1 1 one 0 0 0 0\n", ":2: field 3 (id): expected a 32-bit integer, found \"one\""},
      {"1 1 1 0 0 0 nan\n", ":2: field 7 (fourth real): expected a 32-bit real, found \"nan\""},
      {"1 3000000000 1 0 0 0 0\n",
       ":2: field 2 (row): the number \"3000000000\" is beyond the range of a 32-bit integer"},
      {"road 7\n", ":2: expected 7 fields, found 2"},
  };
  for (const auto& [line, message] : cases) {
    SCOPED_TRACE(line);
    // The good first record comes before the stop. With one grid for all six cases, cell (0, 0)
    // could gather more than its five records and stop with another message.
    grids_ = make_grid(4, 3);
    const RunArgs args = args_with("", "0 0 1 0 0 0 0\n" + line, 0);
    EXPECT_EQ(stop_message(args), "sinkmark: " + args.roadmapin + message + "\n");
  }
}

}  // namespace
}  // namespace sinkmark
