// Whole runs from bytes in memory: which stop wins when several inputs are bad,
// and what the log holds by then, whatever the threads and chunks.
#include "app/run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>

#include "fixtures.hpp"
#include "input/deferred_report.hpp"
#include "input/inputs.hpp"

namespace sinkmark {
namespace {

using testing::TUNINGS;

using testing::DEM;
using testing::ROADS;
using testing::STREAMS;

// Drives run_phases with inputs held in memory, both through runs that must stop and through
// complete ones. The constants here are broken inputs and the pieces of log that a run writes
// before it reaches them, which the first test joins into its expected texts. The later tests
// share a fixture that moves the process into a scratch directory, so that what a run writes to
// disk can be counted and compared. Inputs and outputs are passed in as objects, which lets a test
// swap in a road map that changes between readings or outputs that stay in memory.
const std::string BAD_DEM = testing::DEM_HEADER + "9 8 7 6\n5 4 x 2\n1 0 -1 -9999\n";
const std::string BAD_STREAMS = "col row\n1 1\nriver\n";
// A notice, then a stop.
const std::string STOPPING_ROADS = "h\n9 9 1 1 2 3 4\n3 0 2 1 2 3 four\n";

// The expected logs are built by joining these pieces in phase order, so each must end exactly
// where the next phase's first line begins.
const std::string GRID_LOG = "reading in elev data and inverting nodata value\n";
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
  // Without a value the file is not added to the opener at all, which is how a case gets a missing
  // road map rather than an empty one.
  std::optional<std::string> roads;
  std::string log;
  std::string stop;
};

// Each case but the last two has its first fault in an earlier phase than the road map. With a bad
// grid and a bad road map, the log must end after the grid's line: the notice about the skipped
// record at column 9, row 9 must not show up, although the road map would produce it.
TEST(RunPhases, TheStopOfTheEarliestPhaseWinsAndTheLogIsThatOfThePhaseOrder) {
  const std::vector<RunCase> cases = {
      {"bad grid, bad streams, no road map", BAD_DEM, BAD_STREAMS, std::nullopt, GRID_LOG,
       "sinkmark: dem.asc:8: cell (row 1, column 2): expected a number, found \"x\"\n"},
      {"bad grid, bad road map", BAD_DEM, STREAMS, STOPPING_ROADS, GRID_LOG,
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
      {"bad road map", DEM, STREAMS, STOPPING_ROADS,
       GRID_LOG + STREAM_LOG +
           "reading in road locations\n"
           "sinkmark: roads.txt:2: record skipped: cell (column 9, row 9) lies outside the grid "
           "of 4 columns and 3 rows\n",
       "sinkmark: roads.txt:3: field 7 (fourth real): expected a 32-bit real, found \"four\"\n"},
  };
  for (const RunCase& c : cases) {
    for (const Tuning& tuning : TUNINGS) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(tuning.chunk));
      MemoryOpener opener;
      opener.add("dem.asc", c.dem);
      opener.add("streams.txt", c.streams);
      if (c.roads) opener.add("roads.txt", *c.roads);
      // A new log for each run, because the comparison below is with the whole text.
      const DeferredLog log;
      try {
        run_phases(testing::basin_args(), Inputs{opener, tuning}, MemoryOutputs{}, log.file());
        ADD_FAILURE() << "no stop";
      } catch (const Stop& stop) {
        EXPECT_EQ(stop.what(), c.stop);
        EXPECT_EQ(stop.status, EXIT_STOPPED);
      }
      // Placed after the catch so that it checks what had been logged by the time of the stop.
      EXPECT_EQ(log.text(), c.log);
    }
  }
}

// Serves the road map with fewer records at its second opening.
class ShrinkingRoadMap : public SourceOpener {
 public:
  // Keeps a reference, so the opener passed in must outlive this object.
  explicit ShrinkingRoadMap(const MemoryOpener& others) : others_(others) {}
  std::unique_ptr<ByteSource> open(const std::string& name) const override {
    if (name != "roads.txt") return others_.open(name);
    // The count is not reset, so one object serves one run: the first opening gets the full text
    // and each later one the short text.
    return memory_source(++openings_ == 1 ? ROADS : shorter_);
  }
  bool is_regular_file(const std::string& name) const override {
    return name == "roads.txt" || others_.is_regular_file(name);
  }

 private:
  const MemoryOpener& others_;
  // Cuts ROADS at the last "3 0", dropping that record and whatever follows. If ROADS no longer
  // held that text, rfind would find nothing, the whole map would be kept and no change would be
  // seen.
  const std::string shorter_ = ROADS.substr(0, ROADS.rfind("3 0"));
  // Mutable because open is const in the interface.
  mutable int openings_ = 0;
};

// A complete run in a scratch working directory, where raster.dat goes.
class CompleteRun : public ::testing::Test {
 protected:
  // Remembers the working directory before leaving it. That directory belongs to the whole
  // process, so tests of this fixture cannot share a process at the same time.
  CompleteRun() : earlier_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
    opener_.add("dem.asc", DEM);
    opener_.add("streams.txt", STREAMS);
    opener_.add("roads.txt", ROADS);
  }
  // The body runs before the members are destroyed, so the process has left the scratch directory
  // by the time dir_ goes.
  ~CompleteRun() override { std::filesystem::current_path(earlier_); }

  testing::ScratchDir dir_;
  std::filesystem::path earlier_;
  MemoryOpener opener_;
  RunArgs args_ = testing::basin_args();
  DeferredLog log_;
};

// The raster's text, made while the road map is read again, is dropped.
TEST_F(CompleteRun, ARoadMapWithFewerRecordsAtItsSecondReadingStops) {
  // Stands for the result of a previous run, which a stopped run must leave untouched.
  const std::string earlier_raster = "an earlier raster\n";
  for (const Tuning& tuning : TUNINGS) {
    SCOPED_TRACE(std::to_string(tuning.threads) + " threads, chunk " +
                 std::to_string(tuning.chunk));
    testing::write_file(dir_ / "raster.dat", earlier_raster);
    // Made anew for each tuning so that its count of openings starts from zero.
    const ShrinkingRoadMap shrinking(opener_);
    try {
      run_phases(args_, Inputs{shrinking, tuning}, FileOutputs{}, log_.file());
      ADD_FAILURE() << "no stop";
    } catch (const Stop& stop) {
      EXPECT_EQ(std::string(stop.what()),
                "sinkmark: roads.txt: the file changed between its two readings\n");
    }
    EXPECT_EQ(testing::read_file(dir_ / "raster.dat"), earlier_raster);
    // The one entry is raster.dat itself, so neither a tagged road map nor a partly written file
    // may remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

// A run from bytes in memory to outputs in memory gives the files and the
// log of one that writes to the disk, and writes nothing there.
TEST_F(CompleteRun, OutputsInMemoryAreThoseOnDisk) {
  // Asks for the sinks file too, so the comparison covers it. The format is set by hand because no
  // command line is parsed here.
  args_.sinkfile = "sinks.csv";
  args_.sinkformat = SinksFormat::csv;
  const MemoryOutputs in_memory;
  const DeferredLog memory_log;
  run_phases(args_, Inputs{opener_, {}}, in_memory, memory_log.file());
  // Equal to the end iterator means the directory is empty. This has to be checked before the
  // second run, which writes there.
  EXPECT_EQ(std::filesystem::directory_iterator(dir_.path()),
            std::filesystem::directory_iterator());
  run_phases(args_, Inputs{opener_, {}}, FileOutputs{}, log_.file());
  EXPECT_EQ(memory_log.text(), log_.text());
  EXPECT_EQ(in_memory.files(), testing::files_below(dir_.path()));
}

TEST_F(CompleteRun, TimingAddsOneLinePerPhase) {
  // Unset again right after the run, since the variable would otherwise reach later runs in this
  // process and add lines to their logs.
  setenv("SINKMARK_TIMING", "1", 1);
  run_phases(args_, Inputs{opener_, {}}, MemoryOutputs{}, log_.file());
  unsetenv("SINKMARK_TIMING");
  std::vector<std::string> phases;
  // The tagged road map's banner leaves a blank for the line after it.
  const std::regex timing(" ?sinkmark: timing: ([a-z ]+) [0-9]+\\.[0-9]{3} s");
  std::istringstream lines(log_.text());
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // The whole line must match, so ordinary log lines are passed over. A line "sinkmark: timing:
    // grid header 0.012 s" yields "grid header".
    if (std::regex_match(line, match, timing)) phases.push_back(match[1]);
  }
  // Compares the full list, so a missing, repeated or reordered phase fails. The road map is timed
  // before the elevation grid, although its log lines come after the stream map's.
  EXPECT_EQ(phases, (std::vector<std::string>{"grid header", "road map", "elevation grid",
                                              "stream map", "sink location", "tagged road map",
                                              "feature raster", "outputs in place"}));
}

}  // namespace
}  // namespace sinkmark
