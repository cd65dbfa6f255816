// The stream map and road map readers on small grids, from bytes in memory.
#include <gtest/gtest.h>

#include <charconv>
#include <tuple>
#include <vector>

#include "fixtures.hpp"
#include "input/deferred_report.hpp"
#include "input/inputs.hpp"
#include "input/road_map.hpp"
#include "input/stream_map.hpp"

namespace sinkmark {
namespace {

using testing::make_grid;
using testing::TUNINGS;

// Every test runs with each tuning, and reads the road map both in chunks
// and in turn.
class MapTest : public ::testing::TestWithParam<Tuning> {
 protected:
  // Both maps get the same number of header lines. A test that reads only one of them passes an
  // empty text for the other.
  RunArgs args_with(const std::string& streams, const std::string& roads, int header) {
    opener_.add("streams.txt", streams);
    opener_.add("roads.txt", roads);
    RunArgs args;
    args.streammap = "streams.txt";
    args.roadmapin = "roads.txt";
    args.streamheader = header;
    args.roadheader = header;
    return args;
  }
  // Reads the road map in chunks, and as from a pipe, in turn, which must
  // come to the same log, stop, entries and, where it goes on, segments.
  DeferredReport read_roads(const RunArgs& args) {
    const InTurnOpener in_turn(opener_);
    // Copied before the chunked reading fills grids_, so both readings start from the same grid.
    BasinGrids grids = grids_;
    SegmentTable segments;
    const DeferredReport expected =
        read_road_map(Inputs{in_turn, GetParam()}, args.road_map(), grids, segments);
    // This reading goes into the fixture's own grid and table, which the tests look at afterwards.
    DeferredReport report =
        read_road_map(Inputs{opener_, GetParam()}, args.road_map(), grids_, segments_);
    EXPECT_EQ(report.log, expected.log);
    EXPECT_EQ(report.stop ? std::string(report.stop->what()) : "",
              expected.stop ? std::string(expected.stop->what()) : "");
    // Compared after a stop as well, so both ways of reading must leave the same entries behind
    // even then.
    EXPECT_EQ(entries(grids_), entries(grids));
    // A stopped reading leaves no table that anything reads.
    if (!expected.stop) {
      EXPECT_EQ(ids(segments_), ids(segments));
    }
    return report;
  }
  // A run that goes on gives the text "no stop", so a table of cases can hold both outcomes in one
  // string.
  std::string stop_message(const RunArgs& args) {
    const DeferredReport report = read_roads(args);
    if (!report.stop) return "no stop";
    EXPECT_EQ(report.stop->status, EXIT_STOPPED);
    return report.stop->what();
  }
  // Lists cell and id in the order the grid holds them, so a comparison checks the ordering too.
  static std::vector<std::pair<std::uint64_t, int>> entries(const BasinGrids& grids) {
    std::vector<std::pair<std::uint64_t, int>> listed;
    for (const RoadEntry& entry : grids.roads) listed.emplace_back(entry.cell, entry.id);
    return listed;
  }
  std::vector<std::pair<std::uint64_t, int>> entries() const { return entries(grids_); }
  static std::vector<std::int32_t> ids(const SegmentTable& segments) {
    std::vector<std::int32_t> listed;
    for (const Segment& segment : segments.segments()) listed.push_back(segment.id);
    return listed;
  }
  MemoryOpener opener_;
  DeferredLog log_;
  // Four columns and three rows, with cells numbered row by row: column 2, row 1 is cell 1 * 4 + 2
  // = 6.
  BasinGrids grids_ = make_grid(4, 3);
  SegmentTable segments_;
};

TEST_P(MapTest, StreamMapFlagsListedCellsAndSkipsCellsOutsideTheGrid) {
  const RunArgs args = args_with("x y\r\n3 2 extra words\r\r0 0\r\n3 2\r4 0\r\n0 -1\n", "", 1);
  report_deferred(read_stream_map(Inputs{opener_, {}}, args.stream_map(), InputKind::text, args.dem,
                                  GridHeader{}, grids_),
                  log_.file());
  std::vector<int> flagged;
  for (std::uint64_t cell = 0; cell < grids_.cell_count(); ++cell)
    flagged.push_back(grids_.stream(cell));
  // Cell 0 is column 0, row 0, and cell 11 is column 3, row 2. The second "3 2" record changes
  // nothing.
  EXPECT_EQ(flagged, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  // The count of 6 takes in the header and five records but not the empty line. The final location
  // is that of the last record read, even though it was skipped.
  EXPECT_EQ(log_.text(),
            "\nReading in stream locations...\n"
            "sinkmark: streams.txt:6: record skipped: cell (column 4, row 0) lies outside the grid "
            "of 4 columns and 3 rows\n"
            "sinkmark: streams.txt:7: record skipped: cell (column 0, row -1) lies outside the "
            "grid of 4 columns and 3 rows\n"
            "sinkmark: streams.txt: 2 records skipped in all\n"
            "Number of lines in the input streams files = 6\n"
            "reached end of stream locations file\n"
            "final location was col: 0, row: -1\n");
}

// A stream map of more cells than a list is worth keeps a bit per cell.
TEST(StreamCells, AListAndBitsPerCellHoldTheSameCells) {
  for (const std::uint64_t cells : {std::uint64_t{10}, std::uint64_t{5000}}) {
    SCOPED_TRACE(cells);
    StreamCells streams;
    streams.reset(cells);
    for (std::uint64_t cell = 3; cell < cells; cell += 3) streams.mark(cell);
    // A repeated mark, out of order as well, must not make the cell appear twice in the visit.
    streams.mark(3);
    // All marks are made before this call, and the cells are visited and looked up only after it.
    streams.finish();
    std::vector<std::uint64_t> visited;
    // The end of the range is not part of it. With 10 cells the marks are 3, 6 and 9, and a visit
    // from 2 to 9 gives 3 and 6.
    streams.visit(2, cells - 1, [&](std::uint64_t cell) { visited.push_back(cell); });
    std::vector<std::uint64_t> expected;
    for (std::uint64_t cell = 3; cell < cells - 1; cell += 3) expected.push_back(cell);
    EXPECT_EQ(visited, expected);
    EXPECT_TRUE(streams.contains(6));
    EXPECT_FALSE(streams.contains(7));
  }
}

TEST_P(MapTest, RoadEntriesAreOrderedByCellAndKeepTheRoadMapOrderWithinACell) {
  const RunArgs args =
      args_with("", "h\n2 1 7 0 0 0 0\n0 0 3 0 0 0 0\n2 1 5 0 0 0 0\n2 1 7 0 0 0 0\n", 1);
  const DeferredReport report = read_roads(args);
  EXPECT_FALSE(report.stop);
  // The three records at column 2, row 1 fall on cell 6 and keep the order 7, 5, 7. They are not
  // sorted by id, and the repeated 7 stays as an entry of its own.
  EXPECT_EQ(entries(),
            (std::vector<std::pair<std::uint64_t, int>>{{0, 3}, {6, 7}, {6, 5}, {6, 7}}));
  EXPECT_EQ(segments_.maxid, 7);
  // Counts the four records without the header line, whereas the log's number of lines includes it
  // and says 5.
  EXPECT_EQ(segments_.nroadrecords, 4);
  EXPECT_EQ(report.log,
            "reading in road locations\n"
            "Number of lines in the input roads files = 5\n"
            "reached end of road locations file\n"
            "final location was col 2 row 1 id 7\n"
            "maximum road id number is 7\n"
            "missing segment id #1\nmissing segment id #2\nmissing segment id #4\n"
            "missing segment id #6\n");
}

// Lines that end in a carriage return alone, or in one and a line feed, end
// in chunks as in a reading in turn, whatever falls at a chunk's edge.
TEST_P(MapTest, RoadMapLinesEndAtCarriageReturnsInChunksToo) {
  const RunArgs args =
      args_with("", "h\r1 1 2 0 0 0 0\r\r\n9 9 3 0 0 0 0\r\n2 1 3 0 0 0 0\n\r0 0 3 0 0 0 0\r", 1);
  const DeferredReport report = read_roads(args);
  EXPECT_FALSE(report.stop);
  EXPECT_EQ(entries(), (std::vector<std::pair<std::uint64_t, int>>{{0, 3}, {5, 2}, {6, 3}}));
  EXPECT_NE(report.log.find("sinkmark: roads.txt:4: record skipped"), std::string::npos)
      << report.log;
  EXPECT_NE(report.log.find("Number of lines in the input roads files = 5\n"), std::string::npos)
      << report.log;
}

TEST_P(MapTest, SkippedRoadRecordsTouchNoEntryAndNotMaxid) {
  // The id 2147483647 is above the highest limit a run can set, yet its record lies outside the
  // grid and is skipped without a stop. The last record has the smallest 32-bit integer as its id,
  // which must be printed in full.
  const RunArgs args = args_with("",
                                 "1 1 2 0 0 0 0\n9 9 150 0 0 0 0\n1 1 0 0 0 0 0\n1 1 -4 0 0 0 0\n"
                                 "-1 0 2147483647 0 0 0 0\n2 2 -2147483648 0 0 0 0\n",
                                 0);
  const DeferredReport report = read_roads(args);
  EXPECT_FALSE(report.stop);
  EXPECT_EQ(segments_.maxid, 2);
  // Skipped records are counted here too: one is kept, five are skipped.
  EXPECT_EQ(segments_.nroadrecords, 6);
  EXPECT_EQ(entries(), (std::vector<std::pair<std::uint64_t, int>>{{5, 2}}));
  EXPECT_EQ(report.log,
            "reading in road locations\n"
            "sinkmark: roads.txt:2: record skipped: cell (column 9, row 9) lies outside the grid "
            "of 4 columns and 3 rows\n"
            "sinkmark: roads.txt:3: record skipped: segment id 0 is below 1\n"
            "sinkmark: roads.txt:4: record skipped: segment id -4 is below 1\n"
            "sinkmark: roads.txt:5: record skipped: cell (column -1, row 0) lies outside the grid "
            "of 4 columns and 3 rows\n"
            "sinkmark: roads.txt:6: record skipped: segment id -2147483648 is below 1\n"
            "sinkmark: roads.txt: 5 records skipped in all\n"
            "Number of lines in the input roads files = 6\n"
            "reached end of road locations file\n"
            "final location was col 2 row 2 id -2147483648\n"
            "maximum road id number is 2\n"
            "missing segment id #1\n");
}

TEST_P(MapTest, TheLimitsStopTheRunCellLimitFirst) {
  // Five records on one cell, exactly the limit of 5. Id 1 comes twice, which shows that the limit
  // counts records and not different ids.
  const std::string five =
      "1 1 1 0 0 0 0\n1 1 2 0 0 0 0\n1 1 3 0 0 0 0\n1 1 1 0 0 0 0\n1 1 4 0 0 0 0\n";
  const std::string cell_limit =
      "The number of roads per grid cell exceeds the defined maximum 5\n"
      "Change #define NUMROADS and recompile.\n";
  const std::string id_limit =
      "Number of road segments exceeds defined maximum.\nEdit #define MAXLINES and recompile.\n";
  // The advice depends on the limit in force: with 199 ids and 5 records it names the #define,
  // with other values the option to raise. At 2147483646 it says that no larger id is accepted.
  const std::string raised_id_limit =
      "Number of road segments exceeds defined maximum.\n"
      "Give a larger --max-segment-id (at most 2147483646) to accept larger ids.\n";
  struct LimitCase {
    std::string roads;
    std::int32_t max_segment_id;
    std::int32_t max_roads_per_cell;
    std::string stop;
  };
  // A limit is itself allowed: id 199 passes under 199 and id 200 stops. In the second case the
  // sixth record breaks both limits at once, by its cell and by id 250, and the message about the
  // cell must win.
  const std::vector<LimitCase> cases = {
      {five + "1 1 5 0 0 0 0\n", 199, 5, cell_limit},
      {five + "1 1 250 0 0 0 0\n", 199, 5, cell_limit},
      {"0 0 199 0 0 0 0\n0 1 200 0 0 0 0\n", 199, 5, id_limit},
      {five + "1 1 5 0 0 0 0\n", 199, 6, "no stop"},
      {five + five + "1 1 5 0 0 0 0\n", 199, 10,
       "The number of roads per grid cell exceeds the defined maximum 10\n"
       "Give a larger --max-roads-per-cell (at most 65535) to accept more records on one "
       "cell.\n"},
      {"0 0 199 0 0 0 0\n0 1 200 0 0 0 0\n", 200, 5, "no stop"},
      {"0 0 2147483646 0 0 0 0\n0 1 2147483647 0 0 0 0\n", 2147483646, 5,
       "Number of road segments exceeds defined maximum.\n"
       "--max-segment-id is at its most, 2147483646; no run accepts larger ids.\n"},
      {"0 0 1 0 0 0 0\n0 1 7 0 0 0 0\n", 6, 5, raised_id_limit},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.roads + " under " + std::to_string(c.max_segment_id) + " and " +
                 std::to_string(c.max_roads_per_cell));
    RunArgs args = args_with("", c.roads, 0);
    args.max_segment_id = c.max_segment_id;
    args.max_roads_per_cell = c.max_roads_per_cell;
    EXPECT_EQ(stop_message(args), c.stop);
  }
}

// Ids far apart cost no entry for the ids between them, and a raised id limit
// lists the first ten missing ids and then how many more there are.
TEST_P(MapTest, SparseHugeIdsListTheFirstMissingIdsUnderARaisedLimit) {
  RunArgs args = args_with(
      "", "0 0 1 0 0 0 0\n1 0 77 0 0 0 0\n2 0 1000000 0 0 0 0\n3 0 2147483646 0 0 0 0\n", 0);
  // The highest limit that can be given, so that the last id of the map is still accepted.
  args.max_segment_id = 2147483646;
  const DeferredReport report = read_roads(args);
  EXPECT_FALSE(report.stop);
  EXPECT_EQ(segments_.maxid, 2147483646);
  std::vector<std::int32_t> ids;
  for (const Segment& segment : segments_.segments()) ids.push_back(segment.id);
  // The table holds the four ids that occur and nothing for the gaps between them.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 77, 1000000, 2147483646}));
  // Of the ids from 1 to 2147483646 four are present, so 2147483642 are missing. Ten are listed,
  // which leaves 2147483632 for the last line.
  EXPECT_EQ(report.log,
            "reading in road locations\n"
            "Number of lines in the input roads files = 4\n"
            "reached end of road locations file\n"
            "final location was col 3 row 0 id 2147483646\n"
            "maximum road id number is 2147483646\n"
            "missing segment id #2\nmissing segment id #3\nmissing segment id #4\n"
            "missing segment id #5\nmissing segment id #6\nmissing segment id #7\n"
            "missing segment id #8\nmissing segment id #9\nmissing segment id #10\n"
            "missing segment id #11\n"
            "sinkmark: roads.txt: 2147483632 more missing segment ids\n");
}

TEST_P(MapTest, TheCellLimitCountsEachCellOfAManyCellRoadMap) {
  // Chunks of a few bytes are read by the small maps; here they would only be slow.
  if (GetParam().chunk < 64) GTEST_SKIP();
  // Replaces the small grid of the fixture: 300 by 300 gives 90000 cells.
  grids_ = make_grid(300, 300);
  std::string roads;
  for (int round = 0; round < NUMROADS; ++round) {
    // Every seventh cell gets one record per round, 12858 records in all. The records of one cell
    // thus lie a whole round apart in the file, and the counts must add up across distant chunks.
    for (int cell = 0; cell < 90000; cell += 7) {
      roads += std::to_string(cell % 300) + " " + std::to_string(cell / 300) + " 1 0 0 0 0\n";
    }
  }
  EXPECT_EQ(stop_message(args_with("", roads, 0)), "no stop");
  // Column 14, row 0 is cell 14, a multiple of 7 that is already full, so one more record there
  // goes over the limit.
  EXPECT_EQ(stop_message(args_with("", roads + "14 0 1 0 0 0 0\n", 0)),
            "The number of roads per grid cell exceeds the defined maximum 5\n"
            "Change #define NUMROADS and recompile.\n");
}

TEST_P(MapTest, AStopIsHeldWithTheLogBeforeIt) {
  const RunArgs args = args_with("", "9 9 1 0 0 0 0\n1 1 1 0 0 0\n", 0);
  const DeferredReport report = read_roads(args);
  // Ends the test when there is no stop, as the report would then have nothing to throw below.
  ASSERT_TRUE(report.stop);
  EXPECT_EQ(report.log,
            "reading in road locations\n"
            "sinkmark: roads.txt:1: record skipped: cell (column 9, row 9) lies outside the grid "
            "of 4 columns and 3 rows\n");
  try {
    // Reading the map only returns the stop. This call writes the held log and then throws it.
    report_deferred(report, log_.file());
    FAIL() << "no stop";
  } catch (const Stop& stop) {
    EXPECT_EQ(std::string(stop.what()), "sinkmark: roads.txt:2: expected 7 fields, found 6\n");
  }
  // The log must have been written although the call ended in a throw.
  EXPECT_EQ(log_.text(), report.log);
}

TEST_P(MapTest, MalformedRoadLinesStopAtTheirLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1 1 1 0 0 0\n", ":2: expected 7 fields, found 6"},
      {"1 1 1 0 0 0 0 0\n", ":2: expected 7 fields, found 8"},
      {"1 1 one 0 0 0 0\n", ":2: field 3 (id): expected a 32-bit integer, found \"one\""},
      {"1 1 1 0 0 0 nan\n", ":2: field 7 (fourth real): expected a 32-bit real, found \"nan\""},
      {"1 3000000000 1 0 0 0 0\n",
       ":2: field 2 (row): the number \"3000000000\" is beyond the range of a 32-bit integer"},
      {"road 7\n", ":2: expected 7 fields, found 2"},
      {"1 1 1 0 0 0 0\r1 1 1 0 0 0\r", ":3: expected 7 fields, found 6"},
      {"1 1 1 0 0 0 " + std::string(MAX_FIELD, '0') + "\n",
       ":2: a line of more than 1048576 characters, \"1 1 1 0 0 0 " + std::string(28, '0') +
           "...\""},
  };
  for (const auto& [line, message] : cases) {
    // Cut short because one of the lines has more than a million characters.
    SCOPED_TRACE(line.substr(0, 40));
    // Each case starts from an empty grid, since the reading before it went into grids_.
    grids_ = make_grid(4, 3);
    const RunArgs args = args_with("", "0 0 1 0 0 0 0\n" + line, 0);
    EXPECT_EQ(stop_message(args), "sinkmark: roads.txt" + message + "\n");
  }
}

// The one-pass reading of the usual record line gives what reading each
// field with from_chars gives; any other line is read field by field.
TEST(RoadRecordLine, ThePlainReadingGivesEachFieldsValue) {
  // The flag says whether the plain reading takes the line. Whole numbers of nine digits are taken
  // and ten refused, and reals of seven digits are taken while 12345678 is refused. A plus sign or
  // an exponent also sends the line to the slower reading. Leading zeros, "-.5" and "5." are still
  // plain.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"12 7 3 4.60 10.00 0.8700 0.81", true},
      {"\t-1  -0 007 -.5 5. 1234567 -0.000001 ", true},
      {"999999999 1 1 0 0 0 0", true},
      {"1000000000 1 1 0 0 0 0", false},
      {"+1 1 1 0 0 0 0", false},
      {"1 1 1 +0.5 0 0 0", false},
      {"1 1 1 1e3 0 0 0", false},
      {"1 1 1 12345678 0 0 0", false},
      {"1 1 1 0.12345678 0 0 0", false},
  };
  for (const auto& [line, plain] : cases) {
    SCOPED_TRACE(line);
    RoadRecord expected;
    std::vector<std::string_view> fields;
    LineFields tokens(line);
    for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
      // from_chars accepts no leading plus sign, so it is taken off here to get the value that the
      // record reader should give.
      fields.push_back(token.front() == '+' ? token.substr(1) : token);
    }
    ASSERT_EQ(fields.size(), 7u);
    for (std::size_t i = 0; i < 3; ++i) {
      std::int32_t& value = i == 0 ? expected.col : i == 1 ? expected.row : expected.id;
      std::from_chars(fields[i].begin(), fields[i].end(), value);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      std::from_chars(fields[3 + i].begin(), fields[3 + i].end(), expected.values[i]);
    }
    RoadRecord record;
    RealTexts reals;
    EXPECT_EQ(read_plain_record(line, record, reals), plain);
    if (plain) {
      // The texts of the four reals must come back exactly as written. They are looked at only
      // when the plain reading took the line.
      EXPECT_EQ(std::vector(reals.begin(), reals.end()),
                std::vector(fields.begin() + 3, fields.end()));
    }
    const TextReader reader(memory_source(line), "roads.txt");
    // Run on every line, plain or not: whichever way the line is read, the record must be the
    // same.
    record = parse_road_record(reader, line);
    // The reals are compared for equality with no tolerance, so the plain reading has to round
    // just as from_chars does.
    EXPECT_EQ(std::tie(record.col, record.row, record.id, record.values),
              std::tie(expected.col, expected.row, expected.id, expected.values));
  }
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to
// differ, so no two tunings may share both thread count and chunk size.
INSTANTIATE_TEST_SUITE_P(Tunings, MapTest, ::testing::ValuesIn(TUNINGS),
                         [](const ::testing::TestParamInfo<Tuning>& info) {
                           return std::to_string(info.param.threads) + "_threads_chunk_" +
                                  std::to_string(info.param.chunk);
                         });

}  // namespace
}  // namespace sinkmark
