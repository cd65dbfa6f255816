// The output writer, the check that no output replaces an input, and the
// feature raster.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "basin_fixture.hpp"
#include "output.hpp"
#include "phases.hpp"
#include "test_files.hpp"

namespace sinkmark {
namespace {

namespace fs = std::filesystem;
using testing::make_grid;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// directory_iterator gives its entries in no fixed order, so the sort is what lets a test compare
// the list with a literal one. A temporary file left beside an output would show up here as an
// extra name.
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
    // The writer lives in its own scope and is destroyed without commit, so the checks after the
    // brace see what an abandoned output leaves behind.
    OutputFile output(name);
    output.write("new content");
    EXPECT_EQ(read_file(name), "earlier");
  }
  EXPECT_EQ(read_file(name), "earlier");
  // The earlier text alone would not show a stray temporary file, so the directory is listed too,
  // both here and after the commit.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
  OutputFile output(name);
  output.write("new content");
  output.commit();
  EXPECT_EQ(read_file(name), "new content");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(OutputFile, ReplacesTheFileBehindALinkAndKeepsItsPermissions) {
  const ScratchDir dir;
  write_file(dir / "target.txt", "earlier");
  // The mode is set outright so that the result does not hang on the umask, and 0640 differs from
  // the 0644 a new file commonly gets, so a replacement made with default permissions would be
  // noticed.
  fs::permissions(dir / "target.txt", fs::perms(0640));
  // The link's target is relative, so it is resolved against the link's directory and not against
  // the working directory.
  fs::create_symlink("target.txt", dir / "link.txt");
  OutputFile output((dir / "link.txt").string());
  output.write("new");
  output.commit();
  // Renaming a new file onto the link's own name would turn the link into a plain file and leave
  // target.txt with its old text, so the link and the target are checked separately.
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(read_file(dir / "target.txt"), "new");
  EXPECT_EQ(fs::status(dir / "target.txt").permissions(), fs::perms(0640));
}

TEST(OutputFile, AWriterThatOpensByPathWritesTheTemporaryFile) {
  const ScratchDir dir;
  const std::string name = (dir / "out.gpkg").string();
  OutputFile output(name);
  // output.write is not called here: the bytes reach the temporary file through its path, as from
  // a library that opens files by name, and commit must still put them in place.
  write_file(output.temporary_path(), "written by path");
  EXPECT_FALSE(fs::exists(name));
  output.commit();
  EXPECT_EQ(read_file(name), "written by path");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.gpkg"});
}

TEST(OutputFile, AFileThatCannotBeCreatedIsAnOpenFailure) {
  const ScratchDir dir;
  // The directory "missing" is not created, so the failure has to come from the constructor,
  // before there is anything to write or commit.
  const std::string name = (dir / "missing" / "out.txt").string();
  try {
    OutputFile output(name);
    FAIL() << "no stop";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.what(), "Error Opening Input File, " + name + ".\n");
    EXPECT_EQ(stop.channel, Channel::standard_output);
  }
}

TEST(OutputFile, AFullDiskStopsTheRunAtCommit) {
  // On Linux /dev/full can be opened, but writing to it fails with ENOSPC. The write call stands
  // outside the try block, so the stop is expected from commit and not from write.
  OutputFile output("/dev/full");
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

TEST(RefuseReplacingInputs, NamesTheOutputAndTheInputItWouldReplace) {
  const ScratchDir dir;
  for (const char* name : {"dem.asc", "streams.txt", "roads.txt"}) write_file(dir / name, "x");
  fs::create_symlink("roads.txt", dir / "roads-link.txt");
  fs::create_directory(dir / "sub");
  RunArgs args;
  args.dem = (dir / "dem.asc").string();
  args.streammap = (dir / "streams.txt").string();
  args.roadmapin = (dir / "roads.txt").string();
  // Neither raster.dat nor out.txt is created, so the last case must find two spellings of one
  // name equal with no file behind them.
  const std::string raster = (dir / "raster.dat").string();
  struct Case {
    std::string roadmapout;
    std::string raster;
    std::string message;
  };
  // An empty message stands for a pair of outputs that must be accepted. The other cases reach an
  // input by its own name, through a link or through a "." in the path.
  const std::vector<Case> cases = {
      {(dir / "out.txt").string(), raster, ""},
      {args.roadmapin, raster, "the tagged road map would replace the road map " + args.roadmapin},
      {(dir / "roads-link.txt").string(), raster,
       "the tagged road map would replace the road map " + args.roadmapin},
      {(dir / "." / "dem.asc").string(), raster,
       "the tagged road map would replace the elevation grid " + args.dem},
      {(dir / "out.txt").string(), args.streammap,
       "the feature raster would replace the stream map " + args.streammap},
      {(dir / "sub" / ".." / "raster.dat").string(), raster,
       "the tagged road map would be the feature raster " + raster},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roadmapout);
    args.roadmapout = c.roadmapout;
    try {
      refuse_replacing_inputs(args, c.raster);
      // Reached when nothing was thrown, so it fails for a case that has a message.
      EXPECT_EQ(c.message, "");
    } catch (const Stop& stop) {
      // The stop names the offending output as the caller spelled it. That is the raster just for
      // the message with "feature raster would"; the last case says "would be the feature raster",
      // so it falls to the road map output.
      const std::string written =
          c.message.find("feature raster would") != std::string::npos ? c.raster : c.roadmapout;
      EXPECT_EQ(stop.what(),
                "sinkmark: " + written + ": " + c.message + "; no output is written\n");
    }
  }
}

TEST(WriteFeatureRaster, WritesTheHeaderAndOneCodePerCell) {
  const ScratchDir dir;
  BasinGrids grids = make_grid(3, 2);
  const std::uint8_t road = 1 << NROADS_SHIFT;
  // The expected codes follow these cells in order: nothing gives 0, a stream 2, a road 3 with or
  // without a stream, a sink on a road 4, and a sink on a road with a stream 5.
  const std::vector<std::uint8_t> cells = {
      0, STREAM_FLAG, road | STREAM_FLAG, SINK_FLAG | road, SINK_FLAG | STREAM_FLAG | road, road};
  std::copy(cells.begin(), cells.end(), grids.cells.get());
  GridHeader header;
  header.ncols = 3;
  header.nrows = 2;
  header.xllcorner = 10;
  header.yllcorner = 20.1f;
  header.cellsize = 0.1f;
  // The header's -9999 must not reach the raster, whose expected NODATA_value is 0, the code of an
  // empty cell.
  header.NODATA_value = -9999;
  write_feature_raster(header, grids, (dir / "raster.dat").string());
  EXPECT_EQ(read_file(dir / "raster.dat"),
            "ncols 3\nnrows 2\nxllcorner 10.000000\nyllcorner 20.100000\ncellsize 0.100000\n"
            "NODATA_value 0\n0 2 3 \n4 5 3 \n");
}

}  // namespace
}  // namespace sinkmark
