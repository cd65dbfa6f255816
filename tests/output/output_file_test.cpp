// The output writer, the check that no output replaces an input, and the
// feature raster.
#include "output/output_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "fixtures.hpp"
#include "output/feature_raster.hpp"
#include "output/output_checks.hpp"
#include "output/signal_cleanup.hpp"

namespace sinkmark {
namespace {

namespace fs = std::filesystem;
using testing::make_grid;
using testing::read_file;
using testing::ScratchDir;
using testing::TUNINGS;
using testing::write_file;

// Checks the output side of the tool against real files in scratch directories: when an output
// becomes visible under its name, what a failure or a signal leaves behind, which names are
// refused before anything is written, and which bytes the feature raster holds. An OutputFile
// collects its content apart from the final name and puts it there at commit, or at place_together
// for outputs that must appear as a group; dropped before that, it leaves the directory as it was.
// Many tests therefore end by comparing the sorted directory listing, where a leftover temporary
// file would show. Expected failures arrive as a thrown Stop, whose text is compared word for
// word.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFile, AppearsOnlyWhenCommitted) {
  const ScratchDir dir;
  const std::string name = (dir / "out.txt").string();
  write_file(name, "earlier");
  {
    // This output goes out of scope without a commit, so its destructor has to discard the new
    // content.
    OutputFile output(name);
    output.write("new content");
    EXPECT_EQ(read_file(name), "earlier");
  }
  EXPECT_EQ(read_file(name), "earlier");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
  OutputFile output(name);
  output.write("new content");
  output.commit();
  EXPECT_EQ(read_file(name), "new content");
  // The output is still in scope here, so commit itself must have left no temporary file, without
  // help from the destructor.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(OutputFile, ReplacesTheFileBehindALinkAndKeepsItsPermissions) {
  const ScratchDir dir;
  write_file(dir / "target.txt", "earlier");
  // Mode 0640 differs from the 0644 that a common umask of 022 gives a new file, so a mode that
  // was not carried over would show.
  fs::permissions(dir / "target.txt", fs::perms(0640));
  fs::create_symlink("target.txt", dir / "link.txt");
  OutputFile output((dir / "link.txt").string());
  output.write("new");
  output.commit();
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(read_file(dir / "target.txt"), "new");
  EXPECT_EQ(fs::status(dir / "target.txt").permissions(), fs::perms(0640));
}

// A library may write the file in place or make it anew under that path.
TEST(OutputFile, AWriterThatOpensByPathWritesTheTemporaryFile) {
  const ScratchDir dir;
  const std::string name = (dir / "out.gpkg").string();
  write_file(dir / "linked.gpkg", "earlier");
  fs::create_hard_link(dir / "linked.gpkg", dir / "other.gpkg");
  // The second round finds both files already written by the first, which is why the text differs
  // between rounds: old content cannot pass for new.
  for (const bool made_anew : {false, true}) {
    for (const std::string& file : {name, (dir / "linked.gpkg").string()}) {
      SCOPED_TRACE(file + (made_anew ? ", made anew" : ""));
      OutputFile output(file);
      const std::string path = output.temporary_path();
      const std::string text = made_anew ? "made anew by path" : "written by path";
      // After the removal the path leads to a new inode. Commit must take what is at the path now,
      // since the file made by the constructor no longer has that name.
      if (made_anew) fs::remove(path);
      write_file(path, text);
      EXPECT_NE(read_file(file), text);
      output.commit();
      EXPECT_EQ(read_file(file), text);
    }
  }
  // This name was never written to directly. It shows the last text because commit wrote into the
  // inode it shares with linked.gpkg; a rename over linked.gpkg would have split the two and left
  // "earlier" here.
  EXPECT_EQ(read_file(dir / "other.gpkg"), "made anew by path");
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"linked.gpkg", "other.gpkg", "out.gpkg"}));
}

// The syncs and renames of the outputs in their order, each with the inode of
// the file it touches.
std::vector<std::pair<std::string, ino_t>> placing_seen;

// Passes the call on to fsync and hands back its result, so the outputs really are synced while
// being watched. The inode is the key because a descriptor carries no name, and a rename leaves
// the inode unchanged.
int recording_sync(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) == 0) placing_seen.emplace_back("sync", status.st_ino);
  return fsync(descriptor);
}

// The inode is looked up before the rename, as the old name is gone afterwards. The result of
// renameat goes back unchanged, so the caller sees a real failure as it would without the
// recorder.
int recording_rename(int from_directory, const char* from, int to_directory, const char* to) {
  struct stat status {};
  if (fstatat(from_directory, from, &status, 0) == 0) {
    placing_seen.emplace_back("rename", status.st_ino);
  }
  return renameat(from_directory, from, to_directory, to);
}

// A file renamed into place before its data is on the disk may be found empty
// after a crash, with the earlier file gone.
TEST(OutputFile, EachOutputsDataIsSyncedBeforeItsRename) {
  const ScratchDir dir;
  write_file(dir / "earlier.txt", "earlier");
  placing_seen.clear();
  // The call returns the functions that were in use, which are put back after the block so that
  // later tests do not go through the recorders.
  const PlacingCalls system = use_placing_calls({recording_sync, recording_rename});
  {
    OutputFile fresh((dir / "fresh.txt").string());
    fresh.write("new");
    fresh.commit();
    OutputFile replacing((dir / "earlier.txt").string());
    replacing.write("new");
    replacing.commit();
    // A library may make the file anew under the temporary path.
    OutputFile by_path((dir / "by_path.gpkg").string());
    const std::string path = by_path.temporary_path();
    // The sync has to reach the file made anew; syncing the descriptor of the removed one would
    // record another inode and leave this rename without its sync.
    fs::remove(path);
    write_file(path, "made anew by path");
    by_path.commit();
    OutputFile first((dir / "first.txt").string(), Placement::together);
    OutputFile second((dir / "second.txt").string(), Placement::together);
    first.write("new");
    second.write("new");
    // Neither output was committed before, so placing them has to write out, sync and rename both.
    place_together({&first, &second});
  }
  use_placing_calls(system);
  int renames = 0;
  for (auto call = placing_seen.begin(); call != placing_seen.end(); ++call) {
    if (call->first != "rename") continue;
    ++renames;
    // The search covers the calls before this rename and returns the rename's own position when it
    // finds nothing. With "sync 7, rename 7" it stops at the first entry and passes; with "sync 7,
    // rename 8" it comes back to the rename and fails.
    EXPECT_NE(std::find(placing_seen.begin(), call, std::pair{std::string("sync"), call->second}),
              call)
        << "rename " << renames << " without a sync before it";
  }
  // One rename each for fresh, replacing, by_path, first and second. The count also keeps the loop
  // from passing because nothing was recorded.
  EXPECT_EQ(renames, 5);
}

TEST(OutputFile, AFileThatCannotBeCreatedIsAnOpenFailure) {
  const ScratchDir dir;
  const std::string name = (dir / "missing" / "out.txt").string();
  try {
    // The directory "missing" does not exist, so the constructor itself must throw. If it does
    // not, FAIL records the failure and leaves the test.
    OutputFile output(name);
    FAIL() << "no stop";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.what(), "Error Opening Input File, " + name + ".\n");
    EXPECT_EQ(stop.channel, Channel::standard_output);
  }
}

TEST(OutputFile, AFullDiskStopsTheRunAtCommit) {
  OutputFile output("/dev/full");
  // /dev/full opens normally but refuses data with "No space left on device". This write is
  // outside the try block, so a Stop thrown here would fail the test: the error must come from
  // commit.
  output.write("bytes");
  try {
    output.commit();
    FAIL() << "no stop";
  } catch (const Stop& stop) {
    EXPECT_STREQ(stop.what(),
                 "sinkmark: /dev/full: cannot write the file: No space left on device\n");
    EXPECT_EQ(stop.status, EXIT_STOPPED);
  }
}

// Whether the file system of DIR makes files without a name.
bool makes_unnamed_files(const fs::path& dir) {
  // O_TMPFILE takes a directory and makes a file in it that has no name, so closing the descriptor
  // is enough to remove it. Any failure to open counts as no support.
  const int descriptor = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  close(descriptor);
  return true;
}

TEST(OutputFile, OutputsPlacedTogetherReplaceNoFileWhenOneFails) {
  const ScratchDir dir;
  const std::string first = (dir / "first.txt").string();
  write_file(first, "earlier");
  OutputFile output(first, Placement::together);
  OutputFile full("/dev/full", Placement::together);
  output.write("new content");
  // For an output placed together, commit does not yet replace the file: "earlier" must still be
  // there after the failed placing below.
  output.commit();
  // Where files can be made without a name, the waiting content must not show in the directory.
  // Elsewhere a temporary name is allowed at this point, so nothing is checked.
  if (makes_unnamed_files(dir.path())) {
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"first.txt"});
  }
  full.write("bytes");
  // The first output could be placed, but the second cannot be written. The Stop has to come
  // before the first one replaces its file.
  EXPECT_THROW(place_together({&output, &full}), Stop);
  EXPECT_EQ(read_file(first), "earlier");
  OutputFile second(first, Placement::together);
  second.write("new content");
  place_together({&second});
  EXPECT_EQ(read_file(first), "new content");
  // The three outputs are still in scope, so no temporary name may be left from the failed placing
  // or from the successful one.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"first.txt"});
}

// SIGTERM while a hard-linked file is copied into ends the run once the copy
// is complete: every name shows the new content whole.
TEST(OutputFile, ASignalDuringTheCopyIntoAHardLinkedFileWaitsForItsEnd) {
  const ScratchDir dir;
  // 48 MiB, or 12,582,912 lines of four bytes, makes the copy long enough for a signal to arrive
  // in the middle. The old and new lines have the same length and differ from the first byte on,
  // so the start of the file tells whether the copy has begun.
  constexpr std::size_t SIZE = std::size_t{48} << 20;
  std::string earlier;
  std::string written;
  for (std::size_t i = 0; i < SIZE / 4; ++i) {
    earlier += "OLD\n";
    written += "new\n";
  }
  const fs::path raster = dir / "raster.dat";
  const fs::path kept = dir / "keep.dat";
  write_file(raster, earlier);
  fs::create_hard_link(raster, kept);
  const pid_t child = fork();
  // The child leaves through _exit, so it neither runs the destructor of the scratch directory,
  // which the parent still needs, nor goes on with the remaining tests.
  if (child == 0) {
    install_signal_cleanup();
    OutputFile output(raster.string());
    output.write(written);
    output.commit();
    _exit(0);
  }
  // The copy begins within a minute, or the child is ended and the test fails.
  const int watched = open(kept.c_str(), O_RDONLY | O_CLOEXEC);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  char start[3] = {'O', 'L', 'D'};
  int status = 0;
  bool ended = false;
  while (std::string_view(start, 3) == "OLD" && !ended &&
         std::chrono::steady_clock::now() < deadline) {
    // Reading at offset 0 needs no seek between rounds. Three bytes are demanded each time, so a
    // copy that first cut the file to nothing could be caught here as a short read.
    ASSERT_EQ(pread(watched, start, 3, 0), 3);
    // With WNOHANG the result is 0 while the child runs and its process id once it has ended. That
    // call also reaps the child, so the code below must not signal or wait for it again when
    // "ended" is set.
    ended = waitpid(child, &status, WNOHANG) == child;
  }
  close(watched);
  if (std::string_view(start, 3) == "OLD") {
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    FAIL() << "the copy into the hard-linked file did not begin";
  }
  if (!ended) {
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
  }
  // Two endings are right: killed by SIGTERM, or a normal exit with 0 if the child finished before
  // the signal reached it. Exiting with some other status after the signal would fail.
  EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGTERM : WEXITSTATUS(status) == 0);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 48 MiB.
  EXPECT_TRUE(read_file(kept) == written);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"keep.dat", "raster.dat"}));
}

TEST(RefuseReplacing, NamesTheOutputAndTheInputItWouldReplace) {
  const ScratchDir dir;
  for (const char* name : {"dem.asc", "streams.txt", "roads.txt"}) write_file(dir / name, "x");
  fs::create_symlink("roads.txt", dir / "roads-link.txt");
  fs::create_directory(dir / "sub");
  const std::string dem = (dir / "dem.asc").string();
  const std::string streams = (dir / "streams.txt").string();
  const std::string roads = (dir / "roads.txt").string();
  // raster.dat is not created, so two outputs that lead to it must be recognised by their paths;
  // there is no inode to compare yet.
  const std::string raster = (dir / "raster.dat").string();
  const std::vector<NamedFile> inputs = {
      {"elevation grid", dem}, {"stream map", streams}, {"road map", roads}};
  // "written" is the output's name as it was given, which opens the message, while "message" ends
  // with the other file's name as that one was given. An empty message means that the names are
  // accepted.
  struct Case {
    std::string roadmapout;
    std::string raster;
    std::string written;
    std::string message;
  };
  const std::string out = (dir / "out.txt").string();
  const std::vector<Case> cases = {
      {out, raster, "", ""},
      {roads, raster, roads, "the tagged road map would replace the road map " + roads},
      {(dir / "roads-link.txt").string(), raster, (dir / "roads-link.txt").string(),
       "the tagged road map would replace the road map " + roads},
      {(dir / "." / "dem.asc").string(), raster, (dir / "." / "dem.asc").string(),
       "the tagged road map would replace the elevation grid " + dem},
      {out, streams, streams, "the feature raster would replace the stream map " + streams},
      {(dir / "sub" / ".." / "raster.dat").string(), raster,
       (dir / "sub" / ".." / "raster.dat").string(),
       "the tagged road map would be the feature raster " + raster},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roadmapout);
    try {
      refuse_replacing(inputs, {{"tagged road map", c.roadmapout}, {"feature raster", c.raster}});
      // Reached when nothing was refused, which is right just for the row without a message. For
      // that row a Stop would fail the comparison below instead.
      EXPECT_EQ(c.message, "");
    } catch (const Stop& stop) {
      EXPECT_EQ(stop.what(),
                "sinkmark: " + c.written + ": " + c.message + "; no output is written\n");
    }
  }
}

// Each output of a run, the sinks file's own among them, is named by its role.
TEST(RefuseReplacing, ARunNamesEachOfItsOutputsByItsRole) {
  const ScratchDir dir;
  const fs::path earlier = fs::current_path();
  // The runs use bare names, so that the messages contain them without a directory. The working
  // directory belongs to the whole process and is put back at the end, before the scratch
  // directory is removed.
  fs::current_path(dir.path());
  for (const char* name :
       {"dem.asc", "dem.prj", "streams.csv", "s.dbf", "raster.prj", "streams.tif"}) {
    write_file(name, "x");
  }
  struct Case {
    std::string streammap;
    std::string roadmapout;
    std::string sinkfile;
    // Whether the grid has a projection file, dem.prj. It then counts as an input, and projection
    // files written beside the outputs are checked too.
    bool projection;
    std::string message;
    std::string rasterfile = "";
  };
  // Several clashes come from names that the user did not give: s.shp and s.SHP both bring s.dbf,
  // a sinks file dem.csv brings dem.prj, and the feature raster brings raster.prj.
  const std::vector<Case> cases = {
      {"streams.csv", "out.txt", "streams.csv", false,
       "streams.csv: the sinks file would replace the stream map streams.csv"},
      {"streams.csv", "out.gpkg", "out.gpkg", false,
       "out.gpkg: the tagged road map would be the sinks file out.gpkg"},
      {"s.dbf", "out.txt", "s.shp", false,
       "s.dbf: the sinks attribute file would replace the stream map s.dbf"},
      {"s.dbf", "out.txt", "s.SHP", false,
       "s.dbf: the sinks attribute file would replace the stream map s.dbf"},
      {"streams.csv", "out.txt", "dem.csv", true,
       "dem.prj: the sinks projection file would replace the projection file dem.prj"},
      {"raster.prj", "out.txt", "", true,
       "raster.prj: the raster projection file would replace the stream map raster.prj"},
      {"streams.csv", "dem.prj", "", true,
       "dem.prj: the tagged road map would replace the projection file dem.prj"},
      {"streams.tif", "out.txt", "", false,
       "streams.tif: the GeoTIFF raster would replace the stream map streams.tif", "streams.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunArgs args;
    args.dem = "dem.asc";
    args.streammap = c.streammap;
    args.roadmapin = "roads.txt";
    args.roadmapout = c.roadmapout;
    args.sinkfile = c.sinkfile;
    args.sinkformat = sinks_format(c.sinkfile);
    args.rasterfile = c.rasterfile;
    GridProjection projection;
    if (c.projection) {
      projection.name = "dem.prj";
      projection.text = "x";
      projection.writes_raster_projection = true;
    }
    try {
      refuse_replacing_inputs(args, projection, {});
      ADD_FAILURE() << "no stop";
    } catch (const Stop& stop) {
      EXPECT_EQ(stop.what(), "sinkmark: " + c.message + "; no output is written\n");
    }
  }
  fs::current_path(earlier);
}

// A GeoPackage's earlier SQLite log or journal, which SQLite would apply to the new one.
TEST(RefuseReplacing, AGeoPackageBesideAnEarlierSqliteLogStops) {
  const ScratchDir dir;
  fs::create_directory(dir / "data");
  fs::create_symlink("data/s.gpkg", dir / "link.gpkg");
  // No GeoPackage is created in this test, so link.gpkg leads to a name that does not exist. The
  // log beside it must be found all the same.
  const struct {
    const char* sinks;
    const char* log;
  } rows[] = {
      {"s.gpkg", "s.gpkg-wal"},
      {"s.gpkg", "s.gpkg-journal"},
      // SQLite replays the log beside the file a link leads to.
      {"link.gpkg", "data/s.gpkg-wal"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.log);
    write_file(dir / row.log, "x");
    RunArgs args;
    args.sinkfile = (dir / row.sinks).string();
    args.sinkformat = SinksFormat::gpkg;
    try {
      refuse_stale_sqlite_logs(args);
      ADD_FAILURE() << "no stop";
    } catch (const Stop& stop) {
      // A log beside a link's target is named by its directory's real path.
      const fs::path log = row.sinks == std::string("link.gpkg")
                               ? fs::canonical(dir / "data") / "s.gpkg-wal"
                               : dir / row.log;
      // The message names two files: the log to remove, and the sinks file as the user gave it,
      // even when that is a link.
      EXPECT_EQ(stop.what(), "sinkmark: " + log.string() + ": an SQLite log of an earlier " +
                                 args.sinkfile +
                                 "; it would be applied to the new GeoPackage: remove it or "
                                 "choose another name\n");
    }
    // Without this, the -wal file of the first row would still be there in the second, and the
    // stop might name it instead of the journal.
    fs::remove(dir / row.log);
  }
}

// A grid with the given stream, road and sink cells, and the raster's text
// written the plain way, for comparison.
struct RasterCase {
  BasinGrids grids;
  // The expected text after the header: a digit and a space for each cell, with a line end after
  // the last cell of a row.
  std::string codes;
};

// Marks cells at random and works out their codes alongside, independently of the writer under
// test. The same seed gives the same grid, so a failure can be repeated. One number from 0 to 99
// decides each cell, and the overlapping ranges make mixed cells: 0 to 4 is stream alone, 5 to 9
// stream and road, 10 and 11 road alone, 12 to 14 road and sink, 15 sink alone, and the rest stay
// empty.
RasterCase random_raster(std::int32_t ncols, std::int32_t nrows, unsigned seed) {
  RasterCase raster{make_grid(ncols, nrows), ""};
  BasinGrids& grids = raster.grids;
  std::vector<char> codes(grids.cell_count(), '0');
  std::uint64_t state = seed;
  // The product wraps modulo 2^64, which unsigned arithmetic permits. The shift keeps the upper 31
  // bits, because the low bits of such a generator repeat after short periods.
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  for (std::uint64_t cell = 0; cell < grids.cell_count(); ++cell) {
    const auto pick = next() % 100;
    if (pick < 10) grids.mark_stream(cell);
    if (pick >= 5 && pick < 15) grids.add_road(cell, 1);
    if (pick >= 12 && pick < 16) grids.mark_sink(cell);
    const bool stream = pick < 10;
    // A sink outranks a road, and a road outranks a stream. A pick of 13 is both road and sink and
    // gets 4; a pick of 7 is both stream and road and gets 3.
    if (pick >= 12 && pick < 16) {
      codes[cell] = stream ? '5' : '4';
    } else if (pick >= 5 && pick < 15) {
      codes[cell] = '3';
    } else if (stream) {
      codes[cell] = '2';
    }
  }
  grids.streams.finish();
  grids.order_roads();
  grids.order_sinks();
  for (std::uint64_t cell = 0; cell < grids.cell_count(); ++cell) {
    raster.codes += codes[cell];
    raster.codes += ' ';
    // With 3 columns, cells 2 and 5 end their rows. A grid without columns has no cells, so the
    // division by zero is not reached.
    if ((cell + 1) % grids.ncols == 0) raster.codes += '\n';
  }
  return raster;
}

GridHeader header_of(std::int32_t ncols, std::int32_t nrows) {
  GridHeader header;
  header.ncols = ncols;
  header.nrows = nrows;
  header.xllcorner = 10;
  header.yllcorner = 20.1;
  header.cellsize = 0.1;
  return header;
}

// Must agree with the values in header_of, each printed with six decimals. The NODATA value 0 is
// also the code of a cell with no stream, road or sink.
constexpr const char* RASTER_HEADER_TAIL =
    "xllcorner 10.000000\nyllcorner 20.100000\ncellsize 0.100000\nNODATA_value 0\n";

// The empty stop token never asks for a stop, so the writer has to return true. A failed
// ASSERT_TRUE returns from this helper alone: the commit is skipped, and the calling test goes on
// without a file.
void write_raster_file(const GridHeader& header, const BasinGrids& grids,
                       const std::filesystem::path& path, const Tuning& tuning) {
  OutputFile output(path.string());
  ASSERT_TRUE(write_feature_raster(header, grids, output, tuning, {}));
  output.commit();
}

TEST(WriteFeatureRaster, WritesTheHeaderAndOneCodePerCell) {
  const ScratchDir dir;
  BasinGrids grids = make_grid(3, 2);
  // The marks cover the codes 0 and 2 to 5: cell 0 has none, 1 is stream, 2 stream and road, 3
  // road and sink, 4 all three, and 5 road alone. Read in rows of three, that gives "0 2 3" and "4
  // 5 3".
  for (const std::uint64_t cell : {1, 2, 4}) grids.mark_stream(cell);
  for (const std::uint64_t cell : {2, 3, 4, 5}) grids.add_road(cell, 1);
  for (const std::uint64_t cell : {3, 4}) grids.mark_sink(cell);
  grids.streams.finish();
  write_raster_file(header_of(3, 2), grids, dir / "raster.dat", {});
  EXPECT_EQ(read_file(dir / "raster.dat"),
            std::string("ncols 3\nnrows 2\n") + RASTER_HEADER_TAIL + "0 2 3 \n4 5 3 \n");
}

TEST(WriteFeatureRaster, RowsWithoutCellsAreLineEnds) {
  const ScratchDir dir;
  write_raster_file(header_of(0, 3), make_grid(0, 3), dir / "raster.dat", {});
  EXPECT_EQ(read_file(dir / "raster.dat"),
            std::string("ncols 0\nnrows 3\n") + RASTER_HEADER_TAIL + "\n\n\n");
}

// Text of more than the writer's 1 MiB buffer, in blocks that end inside rows.
TEST(WriteFeatureRaster, ALargeRasterIsTheSameWhateverTheThreadsAndBlocks) {
  // 1201 * 517 = 620,917 cells of two bytes and 517 line ends make 1,242,351 bytes, past the
  // 1,048,576 of one MiB. The assertion below guards this if the sizes are changed.
  const RasterCase raster = random_raster(1201, 517, 7);
  const std::string expected =
      std::string("ncols 1201\nnrows 517\n") + RASTER_HEADER_TAIL + raster.codes;
  ASSERT_GT(expected.size(), std::size_t{1} << 20);
  for (const Tuning& tuning : TUNINGS) {
    SCOPED_TRACE(std::to_string(tuning.threads) + " threads, chunk " +
                 std::to_string(tuning.chunk));
    const ScratchDir dir;
    // Chunks below 1000 are raised to 1000, so a tuning with a chunk of 1 does not cut this large
    // raster into hundreds of thousands of blocks.
    write_raster_file(header_of(1201, 517), raster.grids, dir / "raster.dat",
                      {tuning.threads, std::max<std::size_t>(tuning.chunk, 1000)});
    EXPECT_TRUE(read_file(dir / "raster.dat") == expected);
  }
}

TEST(WriteFeatureRaster, AnAbandonedRasterStopsBeforeItsCells) {
  const ScratchDir dir;
  const RasterCase raster = random_raster(1201, 517, 7);
  std::stop_source abandon;
  // The stop is requested before the writer starts, so the outcome does not depend on timing.
  abandon.request_stop();
  {
    OutputFile output((dir / "raster.dat").string());
    EXPECT_FALSE(write_feature_raster(header_of(1201, 517), raster.grids, output, {2, 1000},
                                      abandon.get_token()));
  }
  // The output went out of scope uncommitted, so neither raster.dat nor a temporary file may
  // remain.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(WriteFeatureRaster, ANewRasterTakesTheModeThatTheUmaskLeaves) {
  const ScratchDir dir;
  const mode_t earlier = umask(022);
  write_raster_file(header_of(1, 1), make_grid(1, 1), dir / "raster.dat", {});
  // The umask belongs to the whole process, so it is put back before the assertion below can leave
  // the test.
  umask(earlier);
  struct stat status {};
  ASSERT_EQ(stat((dir / "raster.dat").c_str(), &status), 0);
  // A new file's 0666 without the umask's 022 is 0644. The mask 07777 also keeps the set-id and
  // sticky bits in the comparison, so a stray one would fail.
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace sinkmark
