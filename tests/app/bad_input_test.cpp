// One row per kind of stop: the exit status, the stream the stop is said on,
// and the files afterwards (the unit tables own the wording). Each row runs in
// an empty working directory and in one that holds outputs of an earlier run: a
// stopped run leaves no output and the earlier ones untouched; a run that goes
// on despite the input replaces them. A stop that an output's name or a check
// of the names causes comes before the grid is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace sinkmark::testing {
namespace {

namespace fs = std::filesystem;

const std::string PROJECTION = "GEOGCS[\"WGS 84\"]\n";
// An input name that no file has.
const std::string ABSENT = "absent.txt";

#ifdef SINKMARK_ADDRESS_SANITIZER
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// A wrong command line stops with status 2, other stops with 1.
enum class Outcome { stops, usage, goes_on };

struct BadInput {
  const char* name;
  std::string dem = DEM;
  std::string streams = STREAMS;
  std::string roads = ROADS;
  // Whether the stop is said on standard output (an open failure) rather than
  // on standard error.
  bool on_standard_output = false;
  Outcome outcome = Outcome::stops;
  std::string dem_name = "dem.asc";
  std::string streams_name = "streams.txt";
  std::string roads_name = "roads.txt";
  std::string roadmapout = "roads_tagged.txt";
  // Arguments before the six, and the grid's projection file (dem.prj) when not empty.
  std::vector<std::string> options = {};
  std::string projection = "";
  // Files made before the run, each holding a line.
  std::vector<std::string> files = {};
  // Directories made before the run, each holding a file.
  std::vector<std::string> directories = {};
  // Whether the working directory takes no new file during the run.
  bool read_only_workdir = false;
  // Whether the run stops before it reads the grid, with nothing on the log.
  bool before_the_grid = false;
};

const std::vector<BadInput> BAD_INPUTS = {
    {.name = "header ends early", .dem = "ncols 4\nnrows 3\nxllcorner 0\n"},
    {.name = "truncated grid", .dem = DEM_HEADER + "9 8 7 6\n5 4 3 2\n"},
    {.name = "cellsize of 0 with a sinks file and a GeoTIFF",
     .dem = "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 0\nNODATA_value -9999\n" +
            DEM.substr(DEM_HEADER.size()),
     .options = {"--sinks", "sinks.csv", "--raster", "classes.tif"}},
    {.name = "stream map line of text", .streams = "col row\n1 1\nriver\n"},
    {.name = "road map real that is not a number", .roads = "h\n0 1 1 1 2 3 four\n"},
    {.name = "road map line longer than any field",
     .roads = "h\n0 1 1 1 2 3 4 " + std::string(1 << 20, '5') + "\n"},
    {.name = "road cell outside the grid",
     .roads = ROADS + "0 -1 1 1 2 3 4\n",
     .outcome = Outcome::goes_on},
    {.name = "missing stream map", .on_standard_output = true, .streams_name = ABSENT},
    {.name = "stream map that is a directory", .on_standard_output = true, .streams_name = "."},
    {.name = "road map that is a directory", .on_standard_output = true, .roads_name = "."},
    {.name = "output in a missing directory",
     .on_standard_output = true,
     .roadmapout = "missing/roads_tagged.txt",
     .before_the_grid = true},
    {.name = "directory named raster.dat",
     .on_standard_output = true,
     .directories = {"raster.dat"},
     .before_the_grid = true},
    {.name = "read-only working directory, the tagged road map elsewhere",
     .on_standard_output = true,
     .roadmapout = "out/roads_tagged.txt",
     .directories = {"out"},
     .read_only_workdir = true,
     .before_the_grid = true},
    {.name = "output replacing the stream map",
     .roadmapout = "streams.txt",
     .before_the_grid = true},
    {.name = "unknown option", .outcome = Outcome::usage, .options = {"--sink", "sinks.csv"}},
    {.name = "sinks option without a file name",
     .outcome = Outcome::usage,
     .options = {"--sinks="}},
    {.name = "sinks file of another format",
     .outcome = Outcome::usage,
     .options = {"--sinks", "sinks.kml"}},
    {.name = "sinks option given twice",
     .outcome = Outcome::usage,
     .options = {"--sinks=a.csv", "--sinks=b.gpkg"}},
    {.name = "limit options without a whole number in range",
     .outcome = Outcome::usage,
     .options = {"--max-segment-id", "0"}},
    {.name = "limit option beyond its largest value",
     .outcome = Outcome::usage,
     .options = {"--max-roads-per-cell=65536"}},
    {.name = "limit option followed by the arguments",
     .outcome = Outcome::usage,
     .options = {"--max-roads-per-cell"}},
    {.name = "raised id limit at a larger id",
     .roads = ROADS + "0 0 41 1 2 3 4\n",
     .options = {"--max-segment-id=40"}},
    {.name = "arguments after the end of the options",
     .outcome = Outcome::goes_on,
     .options = {"--"}},
    {.name = "sinks file replacing the stream map",
     .streams_name = "streams.csv",
     .options = {"--sinks", "streams.csv"}},
    {.name = "sinks file in a missing directory",
     .on_standard_output = true,
     .options = {"--sinks", "missing/sinks.csv"},
     .before_the_grid = true},
    {.name = "GeoPackage beside an SQLite log of an earlier one",
     .options = {"--sinks", "s.gpkg"},
     .files = {"s.gpkg", "s.gpkg-wal", "s.gpkg-shm"},
     .before_the_grid = true},
    {.name = "GeoPackage beside an SQLite journal of an earlier one",
     .options = {"--sinks", "s.gpkg"},
     .files = {"s.gpkg-journal"},
     .before_the_grid = true},
    {.name = "sinks file that is the tagged road map",
     .roadmapout = "out.gpkg",
     .options = {"--sinks=out.gpkg"}},
    {.name = "shapefile's attribute file replacing the stream map",
     .streams_name = "s.dbf",
     .options = {"--sinks", "s.shp"}},
    {.name = "upper-case shapefile's attribute file replacing the stream map",
     .streams_name = "s.dbf",
     .options = {"--sinks", "s.SHP"}},
    {.name = "table's projection file replacing the grid's",
     .options = {"--sinks", "dem.csv"},
     .projection = PROJECTION},
    {.name = "raster projection replacing the stream map",
     .streams_name = "raster.prj",
     .projection = PROJECTION,
     .before_the_grid = true},
    {.name = "output replacing the grid's projection file",
     .roadmapout = "dem.prj",
     .projection = PROJECTION},
    {.name = "GeoTIFF raster of another format",
     .outcome = Outcome::usage,
     .options = {"--raster", "classes.png"}},
    {.name = "raster option given twice",
     .outcome = Outcome::usage,
     .options = {"--raster=a.tif", "--raster=b.TIFF"}},
    {.name = "GeoTIFF raster replacing the stream map",
     .streams_name = "streams.tif",
     .options = {"--raster", "streams.tif"}},
    {.name = "GeoTIFF raster in a missing directory, before any output is replaced",
     .on_standard_output = true,
     .options = {"--raster", "missing/classes.tif"}},
    {.name = "full disk", .roadmapout = "/dev/full"},
};

// The outputs of a row's run.
std::vector<std::string> outputs_of(const BadInput& row) {
  return {row.roadmapout, "raster.dat"};
}

// Makes a directory take no new entry while it lives: by its mode, or, since
// root writes into any directory, by the file system's immutable flag.
class ReadOnlyDirectory {
 public:
  explicit ReadOnlyDirectory(const fs::path& dir) : dir_(dir) {
    if (geteuid() != 0) {
      fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
      done_ = true;
      return;
    }
    done_ = set_immutable(true);
  }
  ~ReadOnlyDirectory() {
    if (geteuid() != 0) {
      fs::permissions(dir_, fs::perms::owner_all);
    } else if (done_) {
      set_immutable(false);
    }
  }
  ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
  ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;
  bool done() const { return done_; }

 private:
  bool set_immutable(bool on) const {
    const int descriptor = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool set = descriptor >= 0 && ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    set = set && ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    if (descriptor >= 0) close(descriptor);
    return set;
  }

  fs::path dir_;
  bool done_ = false;
};

void PrintTo(const BadInput& row, std::ostream* out) {
  *out << row.name;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {
 protected:
  // Writes the inputs, and the earlier outputs whose names are not inputs.
  std::map<std::string, std::string> prepare(const ScratchDir& dir, bool with_earlier_outputs) {
    const BadInput& row = GetParam();
    if (row.dem_name != ABSENT) write_file(dir / row.dem_name, row.dem);
    if (row.streams_name != ABSENT && row.streams_name != ".") {
      write_file(dir / row.streams_name, row.streams);
    }
    if (row.roads_name != ".") write_file(dir / row.roads_name, row.roads);
    if (!row.projection.empty()) write_file(dir / "dem.prj", row.projection);
    for (const std::string& file : row.files) write_file(dir / file, "stale\n");
    for (const std::string& directory : row.directories) {
      fs::create_directory(dir / directory);
      write_file(dir / directory / "kept", "kept\n");
    }
    for (const std::string& output : outputs_of(row)) {
      const fs::path path = dir / output;
      if (with_earlier_outputs && !fs::exists(path) && fs::is_directory(path.parent_path())) {
        write_file(path, EARLIER);
      }
    }
    return files_below(dir.path());
  }

  RunResult run(const ScratchDir& dir, const ToolTuning& tuning) {
    const BadInput& row = GetParam();
    std::vector<std::string> args = row.options;
    args.insert(args.end(),
                {row.dem_name, row.streams_name, row.roads_name, row.roadmapout, "1", "1"});
    return run_tool(dir.path(), args, 0, tuning);
  }

  // The stop is said on its stream and the other stays empty; a run that goes on
  // writes its outputs.
  void expect_stop_said(const RunResult& result) {
    const BadInput& row = GetParam();
    if (row.before_the_grid) {
      EXPECT_EQ(result.err.find("reading in elev data"), std::string::npos) << result.err;
    }
    if (row.outcome == Outcome::goes_on) return;
    if (row.on_standard_output) {
      EXPECT_NE(result.out, "");
    } else {
      EXPECT_EQ(result.out, "");
      EXPECT_NE(result.err, "");
    }
  }
};

// Each row runs without earlier outputs under every tuning, and with them once.
struct Setting {
  bool with_earlier_outputs;
  const ToolTuning& tuning;
};

TEST_P(BadInputTest, StopsWithItsStatusAndLeavesNoOutput) {
  std::vector<Setting> settings = {{true, TOOL_TUNINGS.front()}};
  for (const ToolTuning& tuning : TOOL_TUNINGS) settings.push_back({false, tuning});
  for (const auto& [with_earlier_outputs, tuning] : settings) {
    SCOPED_TRACE(
        std::string(with_earlier_outputs ? "earlier outputs present, " : "no earlier outputs, ") +
        tuning.name);
    const ScratchDir dir;
    const std::map<std::string, std::string> before = prepare(dir, with_earlier_outputs);
    RunResult result;
    {
      std::optional<ReadOnlyDirectory> read_only;
      if (GetParam().read_only_workdir) {
        read_only.emplace(dir.path());
        if (!read_only->done()) GTEST_SKIP() << "no directory here can be made read-only";
      }
      result = run(dir, tuning);
    }
    expect_stop_said(result);
    const std::map<std::string, std::string> after = files_below(dir.path());
    if (GetParam().outcome != Outcome::goes_on) {
      EXPECT_EQ(result.status, GetParam().outcome == Outcome::usage ? 2 : 1);
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> outputs = outputs_of(GetParam());
    for (const std::string& output : outputs) {
      ASSERT_TRUE(after.contains(output)) << output;
      EXPECT_NE(after.at(output), EARLIER) << output;
    }
    EXPECT_EQ(after.size(), before.size() + (with_earlier_outputs ? 0 : outputs.size()));
  }
}

TEST(BadInput, AnOutputInAReadOnlyDirectoryCannotBeCreated) {
  const ScratchDir dir;
  write_file(dir / "dem.asc", DEM);
  write_file(dir / "streams.txt", STREAMS);
  write_file(dir / "roads.txt", ROADS);
  fs::create_directory(dir / "locked");
  RunResult result;
  {
    const ReadOnlyDirectory read_only(dir / "locked");
    if (!read_only.done()) GTEST_SKIP() << "no directory here can be made read-only";
    result =
        run_tool(dir.path(), {"dem.asc", "streams.txt", "roads.txt", "locked/out.txt", "1", "1"});
  }
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Error Opening Input File, locked/out.txt.\n");
  // The reason depends on how the directory is read-only (permissions, an immutable flag).
  EXPECT_TRUE(result.err.starts_with("sinkmark: locked/out.txt: ")) << result.err;
  EXPECT_TRUE(fs::is_empty(dir / "locked"));
  EXPECT_FALSE(fs::exists(dir / "raster.dat"));
}

// A grid of 1000 by 500 cells, every one 7: half a million values.
std::string grid_of_sevens() {
  std::string dem = "ncols 1000\nnrows 500\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value 0\n";
  std::string row;
  for (int col = 0; col < 1000; ++col) row += "7 ";
  for (int r = 0; r < 500; ++r) dem += row + "\n";
  return dem;
}

// The address space that the tool needs to start, its libraries mapped, to
// within a step: the smallest limit under which --version runs.
std::size_t startup_address_space() {
  constexpr std::size_t STEP = std::size_t{8} << 20;
  const ScratchDir dir;
  std::size_t limit = STEP;
  while (run_tool(dir.path(), {"--version"}, limit).status != 0) limit += STEP;
  return limit;
}

TEST(BadInput, StorageThatCannotBeObtainedStopsTheRun) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizer needs more address space than the limit";
  // Two million road records need 32 MB of entries, and more while they grow;
  // the run may have 48 MB beyond what the tool takes to start.
  const ScratchDir dir;
  std::string roads;
  for (int col = 0; col < 1000; ++col) {
    for (int r = 0; r < 500; ++r) {
      const std::string record = std::to_string(col) + " " + std::to_string(r) + " 1 0 0 0 0\n";
      for (int copy = 0; copy < 4; ++copy) roads += record;
    }
  }
  write_file(dir / "dem.asc", grid_of_sevens());
  write_file(dir / "streams.txt", STREAMS);
  write_file(dir / "roads.txt", roads);
  const RunResult result =
      run_tool(dir.path(), {"dem.asc", "streams.txt", "roads.txt", "roads_tagged.txt", "1", "0"},
               startup_address_space() + (48 << 20));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Cannot allocate memory for precip.\n");
  EXPECT_TRUE(result.err.ends_with("reading in road locations\n")) << result.err;
  EXPECT_FALSE(fs::exists(dir / "raster.dat"));
}

TEST(BadInput, ManyThreadsRunUnderTheAddressSpaceLimitThatOneThreadNeeds) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizer needs more address space than the limit";
  // One thread needs a dozen MB for the 1000 by 500 grid. Threads with the
  // default stacks, or an allocation arena each, would not fit beside it in
  // 48 MB beyond what the tool takes to start; threads that fill the limit
  // would leave no room for their chunks.
  const std::vector<ToolTuning> tunings = {
      {"64 threads and 64 KiB chunks", "64", "65536"},
      {"1024 threads", "1024", nullptr},
  };
  for (const ToolTuning& tuning : tunings) {
    SCOPED_TRACE(tuning.name);
    const ScratchDir dir;
    write_file(dir / "dem.asc", grid_of_sevens());
    write_file(dir / "streams.txt", STREAMS);
    write_file(dir / "roads.txt", ROADS);
    const RunResult result =
        run_tool(dir.path(), {"dem.asc", "streams.txt", "roads.txt", "roads_tagged.txt", "1", "1"},
                 startup_address_space() + (std::size_t{48} << 20), tuning);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(fs::exists(dir / "raster.dat"));
  }
}

std::size_t in_pages(std::size_t bytes) {
  constexpr std::size_t PAGE = 4096;
  return (bytes + PAGE - 1) / PAGE * PAGE;
}

// raster.dat, hard-linked, is copied into its file after the tagged road map
// is renamed into place. The disk holds both temporary files, but not the copy
// besides: the run stops before it replaces anything.
TEST(BadInput, AFullDiskStopsACopyIntoPlaceBeforeAnyOutputIsReplaced) {
  const ScratchDir inputs;
  write_file(inputs / "dem.asc", grid_of_sevens());
  write_file(inputs / "streams.txt", STREAMS);
  write_file(inputs / "roads.txt", ROADS);
  const std::vector<std::string> args = {(inputs / "dem.asc").string(),
                                         (inputs / "streams.txt").string(),
                                         (inputs / "roads.txt").string(),
                                         "roads_tagged.txt",
                                         "1",
                                         "1"};
  ASSERT_EQ(run_tool(inputs.path(), args).status, 0);
  const std::size_t tagged = fs::file_size(inputs / "roads_tagged.txt");
  const std::size_t raster = fs::file_size(inputs / "raster.dat");
  const SmallDisk disk(inputs / "disk", 2 * (tagged + 2 * raster) + (1 << 20));
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const fs::path dir = inputs / "disk";
  write_file(dir / "raster.dat", "OLDRASTER\n");
  fs::create_hard_link(dir / "raster.dat", dir / "keep.dat");
  write_file(dir / "roads_tagged.txt", EARLIER);
  const std::size_t room = in_pages(tagged) + in_pages(raster) + in_pages(raster / 2);
  write_file(dir / "filler", std::string(disk.free_bytes() - room, 'f'));
  // The filler is left out of the comparison, which would print it whole.
  std::map<std::string, std::string> before = files_below(dir);
  before.erase("filler");
  const RunResult result = run_tool(dir, args);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(
      result.err.ends_with("sinkmark: raster.dat: cannot reserve the space of the file: No space "
                           "left on device; an earlier file of that name is left as it was\n"))
      << result.err;
  std::map<std::string, std::string> after = files_below(dir);
  after.erase("filler");
  EXPECT_EQ(after, before);
}

// A run with one thread and chunks of 4 KiB, whose reading then needs less
// memory than the writing's buffers, under an address space limit; each run
// starts from earlier outputs, and must replace both or neither.
class LimitedRun {
 public:
  LimitedRun() {
    write_file(dir_ / "dem.asc", grid_of_sevens());
    write_file(dir_ / "streams.txt", STREAMS);
    write_file(dir_ / "roads.txt", ROADS);
  }
  RunResult run(std::size_t limit) {
    for (const char* output : {"roads_tagged.txt", "raster.dat"}) {
      write_file(dir_ / output, EARLIER);
    }
    const std::map<std::string, std::string> before = files_below(dir_.path());
    const RunResult result =
        run_tool(dir_.path(), {"dem.asc", "streams.txt", "roads.txt", "roads_tagged.txt", "1", "1"},
                 limit, {"one thread and 4 KiB chunks", "1", "4096"});
    const std::map<std::string, std::string> after = files_below(dir_.path());
    if (result.status == 0) {
      EXPECT_NE(after.at("roads_tagged.txt"), EARLIER);
      EXPECT_NE(after.at("raster.dat"), EARLIER);
    } else {
      EXPECT_EQ(after, before);
    }
    return result;
  }

 private:
  ScratchDir dir_;
};

// The lowest limit that a run completes under is found by bisection; the
// limits just below it, in steps of 64 KiB, stop the run after its outputs'
// writing has begun, down to the first that stops it earlier or keeps it
// from starting.
TEST(BadInput, AMemoryLimitThatStopsTheRunLateLeavesEveryEarlierOutput) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizer needs more address space than the limits";
  constexpr std::size_t STEP = std::size_t{64} << 10;
  LimitedRun run;
  std::size_t fails = 0;
  std::size_t completes = std::size_t{4} << 30;
  ASSERT_EQ(run.run(completes).status, 0);
  while (completes - fails > STEP) {
    const std::size_t limit = (fails + completes) / 2 / STEP * STEP;
    (run.run(limit).status == 0 ? completes : fails) = limit;
  }
  int late_stops = 0;
  for (std::size_t limit = completes - STEP; limit > fails - std::min(fails, std::size_t{16} << 20);
       limit -= STEP) {
    SCOPED_TRACE(std::to_string(limit >> 10) + " KiB");
    const RunResult result = run.run(limit);
    if (result.status == 0) continue;
    // Below some limit a shared library's start-up fails (GDAL's), before the run begins.
    if (result.err.find("reading in elev data") == std::string::npos) break;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Cannot allocate memory for precip.\n");
    if (result.err.find("Writing new output file...") == std::string::npos) break;
    ++late_stops;
  }
  EXPECT_GT(late_stops, 0);
}

TEST(BadInput, ThreadsWithoutStorageForTheirChunksLeaveTheGridToTheOthers) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizer needs more address space than the limit";
  // 1024 threads would each want about 2.5 MB for their chunk of the grid and
  // its values: more than the 600 MB that the run may have in all.
  const ScratchDir dir;
  write_file(dir / "dem.asc", grid_of_sevens());
  write_file(dir / "streams.txt", STREAMS);
  write_file(dir / "roads.txt", ROADS);
  const RunResult result =
      run_tool(dir.path(), {"dem.asc", "streams.txt", "roads.txt", "roads_tagged.txt", "1", "1"},
               std::size_t{600} << 20, {"1024 threads", "1024", nullptr});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(fs::exists(dir / "raster.dat"));
}

INSTANTIATE_TEST_SUITE_P(Rows, BadInputTest, ::testing::ValuesIn(BAD_INPUTS), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

}  // namespace
}  // namespace sinkmark::testing
