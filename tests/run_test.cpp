// Whole runs from bytes in memory: which stop wins when several inputs are bad,
// and what the log holds by then, whatever the threads and chunks.
#include <gtest/gtest.h>

#include <vector>

#include "basin_fixture.hpp"
#include "phases.hpp"
#include "test_files.hpp"

namespace sinkmark {
namespace {

using testing::CapturedLog;
using testing::TUNINGS;

const std::string DEM =
    "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n"
    "9 8 7 6\n5 4 3 2\n1 0 -1 -9999\n";
const std::string BAD_DEM =
    "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n"
    "9 8 7 6\n5 4 x 2\n1 0 -1 -9999\n";
const std::string STREAMS = "col row\n1 1\n2 1\n";
const std::string BAD_STREAMS = "col row\n1 1\nriver\n";
const std::string ROADS = "h\n0 1 1 1 2 3 4\n1 1 1 1 2 3 4\n3 0 2 1 2 3 4\n";
// A notice, then the id limit.
const std::string STOPPING_ROADS = "h\n9 9 1 1 2 3 4\n3 0 200 1 2 3 4\n";

const std::string GRID_LOG = "reading in elev data and inverting nodata value\n";
// The count of 3 takes in the header line as well as the two records of STREAMS, and the final
// location is its last record, 2 1.
const std::string STREAM_LOG =
    "Initializing stream and road locations and sinks to blank\n"
    "We assume that the road and stream files have 0,0 as their top left corner \n"
    "\nReading in stream locations...\n"
    "Number of lines in the input streams files = 3\n"
    "reached end of stream locations file\n"
    "final location was col: 2, row: 1\n";

struct RunCase {
  const char* name;
  std::string dem;
  std::string streams;
  // Without a value the file is not added to the opener, so opening roads.txt fails.
  std::optional<std::string> roads;
  // The log is what must have been written before the stop. The stop's own message is compared
  // separately and is not expected in the log.
  std::string log;
  std::string stop;
};

TEST(RunPhases, TheStopOfTheEarliestPhaseWinsAndTheLogIsThatOfThePhaseOrder) {
  // In the first two cases a later input is bad as well, yet the log ends with the grid's line:
  // neither the later phase's lines nor its stop may show. In the last case the record at column
  // 9, row 9 leaves a notice in the log before the id 200 stops the run.
  const std::vector<RunCase> cases = {
      {"bad grid, bad streams, no road map", BAD_DEM, BAD_STREAMS, std::nullopt, GRID_LOG,
       "sinkmark: dem.asc:8: cell (row 1, column 2): expected a number, found \"x\"\n"},
      {"bad grid, road map at its limit", BAD_DEM, STREAMS, STOPPING_ROADS, GRID_LOG,
       "sinkmark: dem.asc:8: cell (row 1, column 2): expected a number, found \"x\"\n"},
      {"bad streams, no road map", DEM, BAD_STREAMS, std::nullopt,
       GRID_LOG + "Initializing stream and road locations and sinks to blank\n"
                  "We assume that the road and stream files have 0,0 as their top left corner \n"
                  "\nReading in stream locations...\n",
       "sinkmark: streams.txt:3: field 1 (column): expected a 32-bit integer, found "
       "\"river\"\n"},
      {"no road map", DEM, STREAMS, std::nullopt,
       GRID_LOG + STREAM_LOG + "reading in road locations\n",
       "Error Opening Input File, roads.txt.\n"},
      {"road map at its limit", DEM, STREAMS, STOPPING_ROADS,
       GRID_LOG + STREAM_LOG +
           "reading in road locations\n"
           "sinkmark: roads.txt:2: record skipped: cell (column 9, row 9) lies outside the grid "
           "of 4 columns and 3 rows\n",
       "Number of road segments exceeds defined maximum.\nEdit #define MAXLINES and recompile.\n"},
  };
  for (const RunCase& c : cases) {
    // The expected texts do not depend on the tuning, so a message that moved or changed with the
    // chunk size would fail here.
    for (const Tuning& tuning : TUNINGS) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(tuning.chunk));
      // The opener is built anew for each run, as is the log below, so nothing carries over from
      // one case or tuning to the next.
      MemoryOpener opener;
      opener.add("dem.asc", c.dem);
      opener.add("streams.txt", c.streams);
      if (c.roads) opener.add("roads.txt", *c.roads);
      RunArgs args;
      args.dem = "dem.asc";
      args.streammap = "streams.txt";
      args.roadmapin = "roads.txt";
      args.roadmapout = "roads_tagged.txt";
      args.streamheader = 1;
      args.roadheader = 1;
      const CapturedLog log;
      try {
        run_phases(args, Inputs{opener, tuning}, log.file());
        // ADD_FAILURE does not leave the test, so the log is still compared and the remaining
        // cases still run.
        ADD_FAILURE() << "no stop";
      } catch (const Stop& stop) {
        EXPECT_EQ(stop.what(), c.stop);
        EXPECT_EQ(stop.status, EXIT_STOPPED);
      }
      EXPECT_EQ(log.text(), c.log);
    }
  }
}

}  // namespace
}  // namespace sinkmark
