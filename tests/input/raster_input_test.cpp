// Whole runs on rasters that GDAL reads: the elevation grid and the stream
// map as GeoTIFFs, written here with GDAL's API.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "raster_files.hpp"

namespace sinkmark::testing {
namespace {

namespace fs = std::filesystem;

const fs::path CASES = SINKMARK_CASES;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Segment 1 on the first two cells of the top row, segment 2 on the last
// column, of a grid of 3 columns and 2 rows.
const std::string ROADS = "0 0 1 0 0 0 0\n1 0 1 0 0 0 0\n2 0 2 0 0 0 0\n2 1 2 0 0 0 0\n";
// Each argument vector here puts the options before the positional arguments: grid, streams, road
// map, tagged road map, then two numbers. Tests that need one more option insert it at the front
// of a copy.
const std::vector<std::string> RUN = {"--sinks",   "sinks.csv",        "dem.tif", "streams.txt",
                                      "roads.txt", "roads_tagged.txt", "0",       "0"};

// The files a run leaves, but for its inputs.
std::map<std::string, std::string> outputs_in(const fs::path& dir) {
  // Keyed by file name with the contents as the value, so comparing two of these maps catches a
  // missing file, an extra file and a changed byte alike.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Inputs are told by prefix because the grid is dem.asc in one run and dem.tif in another, and
    // a format may add companions such as dem.prj. An output named dem.something would be left out
    // as well, so the tests that compare these maps give their outputs other names.
    if (!name.starts_with("dem.") && !name.starts_with("streams.") && name != "roads.txt") {
      files[name] = read_file(entry.path());
    }
  }
  return files;
}

// A case's arguments with a sinks table first, and the grid by another name.
std::vector<std::string> args_with_sinks(const fs::path& folder, const std::string& dem) {
  // The case may already ask for a sinks table, so its own option and file name are dropped below
  // to keep the option from appearing twice. Only the name sinks.csv is recognised, so a case used
  // here must not name its table otherwise.
  std::vector<std::string> args = {"--sinks", "sinks.csv"};
  for (const std::string& arg : case_args(folder)) {
    if (arg != "--sinks" && arg != "sinks.csv") args.push_back(arg == "dem.asc" ? dem : arg);
  }
  return args;
}

// The text grid's run is the reference: it is made once with the default tuning, and each tuning's
// raster run must match it in standard output, messages and files. The messages can match only
// where they do not name the grid, whose name differs between the two runs.
TEST(RasterInput, CaseGridsAsGeoTiffsGiveTheTextGridsOutputs) {
  for (const char* name :
       {"sink-stream-crossings", "sink-lowest-cell-ties", "sink-shared-and-repeated-sink-cells",
        "elevation-nodata-value-32768", "elevation-arc-second-cells", "output-raster-three-by-two",
        "map-road-records-skipped"}) {
    SCOPED_TRACE(name);
    const fs::path folder = CASES / name;
    const ScratchDir text;
    copy_case_inputs(folder, text.path());
    const RunResult from_text = run_tool(text.path(), args_with_sinks(folder, "dem.asc"));
    // An ASSERT, since without a good reference run the comparisons below would mean nothing.
    ASSERT_EQ(from_text.status, 0) << from_text.err;
    for (const ToolTuning& tuning : TOOL_TUNINGS) {
      SCOPED_TRACE(tuning.name);
      // A new directory for each tuning, so that files left by the one before cannot stand in for
      // outputs that this run failed to write.
      const ScratchDir raster;
      copy_case_inputs(folder, raster.path());
      copy_as_geotiff(raster / "dem.asc", raster / "dem.tif");
      // With the text grid gone, the run can only have taken its elevations from the GeoTIFF.
      fs::remove(raster / "dem.asc");
      const RunResult from_raster =
          run_tool(raster.path(), args_with_sinks(folder, "dem.tif"), 0, tuning);
      EXPECT_EQ(from_raster.status, 0);
      EXPECT_EQ(from_raster.out, from_text.out);
      EXPECT_EQ(from_raster.err, from_text.err);
      EXPECT_EQ(outputs_in(raster.path()), outputs_in(text.path()));
    }
  }
}

// A raster of stored values with a scale and an offset.
TestRaster scaled(TestRaster raster, double scale, double offset) {
  // The raster is taken by value, so the caller's is untouched. A reader gets stored value * scale
  // + offset: 86290 with 0.001 and 100 is 186.29.
  raster.scale = scale;
  raster.offset = offset;
  return raster;
}

// The elevations are chosen so that the sinks fall on the first and last cells of the top row in
// each case, and the elevation column then shows how the value was held. The second row's first
// two cells lie on no segment, so low values there, such as the zeros of the 64-bit case, must not
// matter.
TEST(RasterInput, BandValuesAreHeldAsTextGridValuesAre) {
  // Two cases turn on exact numbers. Above 1 the 32-bit reals are 2^-23 apart, so 1 + 1.5 * 2^-24
  // lies three quarters of the way to the next one and must round up to 1.0000001; cutting it off
  // would give 1. In the millimetre case a stored -1 taken as a value would be 99.999, below
  // 186.29, and would move segment 1's sink to column 1.
  const struct {
    const char* name;
    TestRaster raster;
    std::string sinks;
  } cases[] = {
      {"Int16 with the no-data value -32768",
       raster_of({{-32768, -32768, 9}, {1, 1, -32768}}, GDT_Int16, -32768),
       "1,0,0,500015,4100045,,lowest,2,0\r\n2,2,0,500075,4100045,9,lowest,2,0\r\n"},
      {"0 in 32-bit reals without a no-data value", raster_of({{0, 3, 2}, {1, 1, 7}}),
       "1,0,0,500015,4100045,0,lowest,2,0\r\n2,2,0,500075,4100045,2,lowest,2,0\r\n"},
      {"NaN in 32-bit reals without a no-data value", raster_of({{NaN, NaN, 9}, {1, 1, NaN}}),
       "1,0,0,500015,4100045,,lowest,2,0\r\n2,2,0,500075,4100045,9,lowest,2,0\r\n"},
      {"64-bit reals held as the nearest 32-bit real",
       raster_of({{1 + 0x1.8p-24, 2, 1 - 0x1p-20}, {0, 0, 1 - 0x1p-60}}, GDT_Float64),
       "1,0,0,500015,4100045,1.0000001,lowest,2,0\r\n2,2,0,500075,4100045,0.99999905,lowest,2,"
       "0\r\n"},
      {"Int16 centimetres, scaled by 0.01",
       scaled(raster_of({{18629, 19050, 20125}, {25075, 19950, 23012}}, GDT_Int16), 0.01, 0),
       "1,0,0,500015,4100045,186.29,lowest,2,0\r\n2,2,0,500075,4100045,201.25,lowest,2,0\r\n"},
      // The no-data value is a stored value: its cell is no data, not 99.999 m.
      {"Int32 millimetres above 100 m, with the no-data value -1",
       scaled(raster_of({{86290, -1, 101250}, {150750, 99500, 130125}}, GDT_Int32, -1), 0.001, 100),
       "1,0,0,500015,4100045,186.29,lowest,2,0\r\n2,2,0,500075,4100045,201.25,lowest,2,0\r\n"},
  };
  // A no-data cell never wins as the lowest: segment 2 with 9 and no data has its sink at 9. Where
  // both cells are no data, the first is the sink and its elevation field stays empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    write_geotiff(dir / "dem.tif", c.raster);
    // With no stream cells, each sink is its segment's lowest cell, which makes the result depend
    // on the elevations alone.
    write_file(dir / "streams.txt", "");
    write_file(dir / "roads.txt", ROADS);
    const RunResult result = run_tool(dir.path(), RUN);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "sinks.csv"),
              "id,col,row,x,y,elevation,kind,records,crossings\r\n" + c.sinks);
    // The same raster serves all the cases because the sinks do not move between them: 4 on the
    // two sink cells, 3 on the other two road cells and 0 off the roads.
    EXPECT_EQ(read_file(dir / "raster.dat"),
              "ncols 3\nnrows 2\nxllcorner 500000.000000\nyllcorner 4100000.000000\n"
              "cellsize 30.000000\nNODATA_value 0\n4 3 4 \n0 0 3 \n");
  }
}

TEST(RasterInput, CoordinateSystemGoesToRasterPrjAsEsriWktAndOnWithItsCode) {
  const ScratchDir dir;
  TestRaster dem = raster_of({{1, 2, 3}, {4, 5, 6}});
  dem.coordinate_system = "EPSG:32633";
  write_geotiff(dir / "dem.tif", dem);
  write_file(dir / "streams.txt", "");
  write_file(dir / "roads.txt", ROADS);
  std::vector<std::string> args = RUN;
  // Options have to stand before the grid's name, hence the insertion at the front.
  args.insert(args.begin(), {"--raster", "classes.tif"});
  ASSERT_EQ(run_tool(dir.path(), args).status, 0);
  const std::string prj = read_file(dir / "raster.prj");
  EXPECT_TRUE(prj.starts_with("PROJCS[\"WGS_1984_UTM_Zone_33N\",GEOGCS[\"GCS_WGS_1984\"")) << prj;
  // Zone 33's central meridian is 15 degrees east, so this checks that the projection's parameters
  // came through and not only its name.
  EXPECT_NE(prj.find("PARAMETER[\"Central_Meridian\",15.0]"), std::string::npos) << prj;
  // The GeoTIFF keeps the authority code that ESRI WKT drops.
  const std::string classes = read_raster(dir / "classes.tif").coordinate_system;
  // The two closing brackets tie the code to the outermost PROJCS node; matching the code anywhere
  // could also accept one that belongs to an inner node.
  EXPECT_TRUE(classes.ends_with("AUTHORITY[\"EPSG\",\"32633\"]]")) << classes;
}

// A rotated pole has no ESRI WKT; raster.prj then holds WKT 2.
TEST(RasterInput, ACoordinateSystemWithoutEsriWktGoesToRasterPrjAsWkt2) {
  const ScratchDir dir;
  TestRaster dem = raster_of({{1, 2, 3}, {4, 5, 6}});
  dem.coordinate_system =
      "+proj=ob_tran +o_proj=longlat +o_lon_p=0 +o_lat_p=30 +lon_0=0 +datum=WGS84";
  write_geotiff(dir / "dem.tif", dem);
  write_file(dir / "streams.txt", "");
  write_file(dir / "roads.txt", ROADS);
  const RunResult result = run_tool(dir.path(), RUN);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string prj = read_file(dir / "raster.prj");
  // GEOGCRS is a keyword of WKT 2, where WKT 1 and ESRI's form write GEOGCS, so the first word
  // already tells the two apart.
  EXPECT_TRUE(prj.starts_with("GEOGCRS[")) << prj << result.err;
  EXPECT_NE(prj.find("DERIVINGCONVERSION["), std::string::npos) << prj;
}

// Both rasters must give stream cells at column 1 of row 0 and column 0 of row 1, and nowhere
// else. The cell in question, column 2 of row 0, holds 255 as no data or NaN, and it lies on
// segment 2, so a wrong reading shows in the sinks table.
TEST(RasterInput, StreamRasterCellsOtherThanZeroNaNAndNoDataAreStreamCells) {
  const struct {
    const char* name;
    TestRaster streams;
  } cases[] = {
      {"bytes with the no-data value 255", raster_of({{0, 3, 255}, {1, 0, 0}}, GDT_Byte, 255)},
      {"32-bit reals with NaN and a negative value", raster_of({{0, -3, NaN}, {1, 0, 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    write_geotiff(dir / "dem.tif", raster_of({{5, 1, 5}, {0, 5, 5}}));
    write_geotiff(dir / "streams.tif", c.streams);
    write_file(dir / "roads.txt", ROADS);
    const RunResult result = run_tool(dir.path(), {"--sinks", "sinks.csv", "dem.tif", "streams.tif",
                                                   "roads.txt", "roads_tagged.txt", "7", "0"});
    ASSERT_EQ(result.status, 0) << result.err;
    // A raster has no lines, so the count in this message is the number of stream cells: the 3 (or
    // -3) and the 1.
    EXPECT_NE(result.err.find("\nReading in stream locations...\n"
                              "Number of lines in the input streams files = 2\n"
                              "reached end of stream locations file\n"
                              "final location was col: 0, row: 1\n"),
              std::string::npos)
        << result.err;
    // Segment 1 crosses the stream at column 1, so its sink is of kind stream. Segment 2 has two
    // cells of 5 and takes the first as its lowest; were the no-data or NaN cell a stream cell,
    // this sink would be of kind stream too.
    EXPECT_EQ(read_file(dir / "sinks.csv"),
              "id,col,row,x,y,elevation,kind,records,crossings\r\n"
              "1,1,0,500045,4100045,1,stream,2,1\r\n2,2,0,500075,4100045,5,lowest,2,0\r\n");
  }
}

// The final location is the last stream cell in row order, though the tile
// read last (of the second row of tiles, at the right) holds an earlier one.
TEST(RasterInput, TheStreamsFinalLocationIsTheirLastCellInRowOrder) {
  std::vector<std::vector<double>> streams(20, std::vector<double>(40, 0));
  // The outer index is the row. With tiles of 16 by 16, column 1 of row 17 is in the first tile of
  // the second row of tiles and column 35 of row 16 in its third. Keeping the last cell met tile
  // by tile would report column 35, row 16, but row 17 comes later in row order.
  streams[17][1] = 1;
  streams[16][35] = 1;
  const ScratchDir dir;
  write_geotiff(dir / "dem.tif",
                raster_of(std::vector<std::vector<double>>(20, std::vector<double>(40, 1))));
  write_geotiff(dir / "streams.tif", raster_of(streams, GDT_Byte));
  write_file(dir / "roads.txt", ROADS);
  // The tunings change how the run goes about its work, and the final location must not depend on
  // that.
  for (const ToolTuning& tuning : TOOL_TUNINGS) {
    SCOPED_TRACE(tuning.name);
    const RunResult result =
        run_tool(dir.path(), {"dem.tif", "streams.tif", "roads.txt", "roads_tagged.txt", "0", "0"},
                 0, tuning);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("Number of lines in the input streams files = 2\n"
                              "reached end of stream locations file\n"
                              "final location was col: 1, row: 17\n"),
              std::string::npos)
        << result.err;
  }
}

TEST(RasterInput, RastersThatAreNoGridForTheToolStopBeforeAnyOutput) {
  const TestRaster grid = raster_of({{1, 2, 3}, {4, 5, 6}});
  // Copies the good grid and replaces only its placement, so a case differs from it in nothing
  // else. The terms are in GDAL's order: left edge, cell width, row skew, top edge, column skew,
  // and cell height, which is negative when the rows run south.
  const auto with_terms = [&](std::array<double, 6> terms) {
    TestRaster raster = grid;
    raster.geotransform = terms;
    return raster;
  };
  // A case gives either a grid or the raw bytes of dem.tif, and the streams only where they are at
  // fault. The messages give the lower left corner while the terms give the top: a top of 4100090
  // less 2 rows of 30 is 4100030. The compressed file's length is passed explicitly since its
  // bytes include zeros, and the message quotes the 10 bytes before the space.
  const struct {
    const char* name;
    std::optional<TestRaster> dem;
    std::string dem_bytes;
    std::optional<TestRaster> streams;
    std::string message;
  } cases[] = {
      {"rotated", with_terms({500000, 30, 0.5, 4100060, 0, -30}), "", std::nullopt,
       "sinkmark: dem.tif: the raster is rotated or sheared (geotransform 500000, 30, 0.5, "
       "4100060, 0, -30); sinkmark needs a grid whose rows run west to east\n"},
      {"cells not square", with_terms({500000, 30, 0, 4100060, 0, -20}), "", std::nullopt,
       "sinkmark: dem.tif: the raster's cells are not square (30 wide, 20 high); sinkmark needs "
       "square cells and a cellsize\n"},
      {"rows from south to north", with_terms({500000, 30, 0, 4100000, 0, 30}), "", std::nullopt,
       "sinkmark: dem.tif: the raster's rows do not run from north to south and west to east "
       "(geotransform 500000, 30, 0, 4100000, 0, 30); sinkmark needs a north-up grid\n"},
      {"a stream raster shifted east", grid, "", with_terms({500030, 30, 0, 4100060, 0, -30}),
       "sinkmark: streams.tif: the stream raster's grid (3 columns and 2 rows from (500030, "
       "4100000) with cells of 30) is not the elevation grid's (3 columns and 2 rows from "
       "(500000, 4100000) with cells of 30 in dem.tif)\n"},
      {"a stream raster shifted north", grid, "", with_terms({500000, 30, 0, 4100090, 0, -30}),
       "sinkmark: streams.tif: the stream raster's grid (3 columns and 2 rows from (500000, "
       "4100030) with cells of 30) is not the elevation grid's (3 columns and 2 rows from "
       "(500000, 4100000) with cells of 30 in dem.tif)\n"},
      {"a stream raster shifted south", grid, "", with_terms({500000, 30, 0, 4100030, 0, -30}),
       "sinkmark: streams.tif: the stream raster's grid (3 columns and 2 rows from (500000, "
       "4099970) with cells of 30) is not the elevation grid's (3 columns and 2 rows from "
       "(500000, 4100000) with cells of 30 in dem.tif)\n"},
      {"a compressed file", std::nullopt, std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03 ncols", 16),
       std::nullopt,
       "sinkmark: dem.tif: neither a text grid nor a raster that GDAL reads (found "
       "\"\\x1f\\x8b\\x08\\x00\\x00\\x00\\x00\\x00\\x00\\x03\")\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    if (c.dem) write_geotiff(dir / "dem.tif", *c.dem);
    if (!c.dem) write_file(dir / "dem.tif", c.dem_bytes);
    if (c.streams) write_geotiff(dir / "streams.tif", *c.streams);
    write_file(dir / "roads.txt", ROADS);
    // Where the grid is at fault, the road map also serves as the streams argument, so that
    // argument names a file that exists.
    const RunResult result = run_tool(
        dir.path(), {"--sinks", "sinks.csv", "dem.tif", c.streams ? "streams.tif" : "roads.txt",
                     "roads.txt", "roads_tagged.txt", "0", "0"});
    EXPECT_EQ(result.status, 1);
    // Only the end is compared, as progress messages may come before the error.
    EXPECT_TRUE(result.err.ends_with(c.message)) << result.err;
    EXPECT_TRUE(outputs_in(dir.path()).empty());
  }
}

// The value reported must be the first in row-major order, whichever tile is read or finished
// first. In the second case the infinity at row 5, column 1 is in the first tile and the 1e300 at
// row 3, column 35 in the third, so stopping at the first bad value met in tile order would name
// the wrong cell.
TEST(RasterInput, TheFirstValueOutOfRangeInRowMajorOrderStopsTheRun) {
  // Tiles of 16 by 16: the later value in row-major order lies in an earlier
  // tile, of an earlier row of tiles or of the same one.
  const struct {
    const char* name;
    int later_row;
    int later_col;
  } cases[] = {
      {"in a later row of tiles", 17, 1},
      {"in the same row of tiles", 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<double>> rows(20, std::vector<double>(40, 1));
    rows[c.later_row][c.later_col] = std::numeric_limits<double>::infinity();
    // 1e300 is finite in 64 bits but far above the largest 32-bit real, about 3.4e38. The band is
    // therefore written as Float64, which keeps the value for the tool to refuse.
    rows[3][35] = 1e300;
    const ScratchDir dir;
    write_geotiff(dir / "dem.tif", raster_of(rows, GDT_Float64));
    write_file(dir / "roads.txt", ROADS);
    for (const ToolTuning& tuning : TOOL_TUNINGS) {
      SCOPED_TRACE(tuning.name);
      const RunResult result =
          run_tool(dir.path(), {"dem.tif", "roads.txt", "roads.txt", "roads_tagged.txt", "0", "0"},
                   0, tuning);
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(
          result.err.ends_with("sinkmark: dem.tif: cell (row 3, column 35): the number "
                               "\"1e+300\" is beyond the range of a 32-bit real\n"))
          << result.err;
    }
  }
}

// A grid of 20 columns and 18 rows as tiles of 16 by 16: the tiles of the last
// column and row are cut short. Each row has a segment on the first cells of
// the cut tile, so that the sinks show the values read there.
TEST(RasterInput, CutTilesAtTheRightAndBottomEdgesGiveTheTextGridsOutputs) {
  // These must agree with the ncols and nrows written in the header text below. Past the first 16,
  // 4 columns and 2 rows remain for the cut tiles.
  constexpr int NCOLS = 20;
  constexpr int NROWS = 18;
  std::string dem =
      "ncols 20\nnrows 18\nxllcorner 0\nyllcorner 0\ncellsize 10\n"
      "NODATA_value -9999\n";
  std::string roads;
  for (int row = 0; row < NROWS; ++row) {
    // Values run from 50 to 90, and a step of 13 modulo 41 gives the four cells of a segment
    // different values, so no sink rests on a tie. Row 0 has 81, 53, 66 and 79 in columns 15 to
    // 18, which puts its sink at column 16.
    for (int col = 0; col < NCOLS; ++col)
      dem += std::to_string(50 + (row * 7 + col * 13) % 41) + " ";
    dem += "\n";
    // Column 15 is the last of the full tile and columns 16 to 18 are in the cut one. With these
    // values the lowest of the four falls in the cut tile in all 18 rows, so a shifted or badly
    // padded tile changes the sinks table.
    for (int col = 15; col < 19; ++col) {
      roads += std::to_string(col) + " " + std::to_string(row) + " " + std::to_string(row + 1) +
               " 0 0 0 0\n";
    }
  }
  const std::vector<std::string> args = {"--sinks",   "sinks.csv",        "dem.asc", "streams.txt",
                                         "roads.txt", "roads_tagged.txt", "0",       "0"};
  const ScratchDir text;
  write_file(text / "dem.asc", dem);
  write_file(text / "streams.txt", "");
  write_file(text / "roads.txt", roads);
  const RunResult from_text = run_tool(text.path(), args);
  ASSERT_EQ(from_text.status, 0) << from_text.err;
  const ScratchDir raster;
  copy_as_geotiff(text / "dem.asc", raster / "dem.tif");
  write_file(raster / "streams.txt", "");
  write_file(raster / "roads.txt", roads);
  std::vector<std::string> raster_args = args;
  // Index 2 is the grid's place, after the option and its file name.
  raster_args[2] = "dem.tif";
  for (const ToolTuning& tuning : TOOL_TUNINGS) {
    SCOPED_TRACE(tuning.name);
    const RunResult from_raster = run_tool(raster.path(), raster_args, 0, tuning);
    EXPECT_EQ(from_raster.status, 0) << from_raster.err;
    EXPECT_EQ(outputs_in(raster.path()), outputs_in(text.path()));
  }
}

TEST(RasterInput, ARasterThatCannotBeReadGivesGdalsReason) {
  const ScratchDir dir;
  // A little-endian TIFF header whose first directory is said to start at byte 8, which is where
  // the file ends. It is recognised as a TIFF but cannot be opened. The length is explicit because
  // the string holds zero bytes.
  write_file(dir / "dem.tif", std::string("II*\0\x08\0\0\0", 8));
  // A PNG cut short after its header: libpng's reason, kept through the
  // look for vector layers.
  write_file(dir / "cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  GDALAllRegister();
  // No size, no bands and an unknown type make a GeoPackage for vector layers only.
  GDALDatasetH points = GDALCreate(GDALGetDriverByName("GPKG"), (dir / "points.gpkg").c_str(), 0, 0,
                                   0, GDT_Unknown, nullptr);
  ASSERT_NE(points, nullptr);
  GDALDatasetCreateLayer(points, "points", nullptr, wkbPoint, nullptr);
  // Closing flushes the file to disk, which has to happen before the tool, a separate process,
  // opens it.
  GDALClose(points);
  write_file(dir / "roads.txt", ROADS);
  // The reason for dem.tif is left open, and the search below checks only the words before it; the
  // other two rows fix the reason as well.
  const struct {
    const char* grid;
    const char* stop;
  } rows[] = {
      {"dem.tif", "sinkmark: dem.tif: cannot read the raster: "},
      {"cut.png", "sinkmark: cut.png: cannot read the raster: libpng: Read Error\n"},
      {"points.gpkg",
       "sinkmark: points.gpkg: cannot read the raster: the file holds vector layers, not a "
       "raster\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.grid);
    const RunResult result =
        run_tool(dir.path(), {row.grid, "roads.txt", "roads.txt", "roads_tagged.txt", "0", "0"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(row.stop), std::string::npos) << result.err;
  }
}

// The tool is copied into a bin folder of its own, so that what lies beside it is under the test's
// control. With nothing there, the message names the path in the library folder; with a file that
// does not load, it names that file, and the loader's own reason is left open.
TEST(RasterInput, AToolWithoutItsModuleStopsBeforeAnyOutputNamingIt) {
  const struct {
    const char* name;
    const char* module;
    const char* reason;
  } rows[] = {
      {"no module beside the tool or in its library folder", nullptr,
       "lib/sinkmark/sinkmark_gdal.so: cannot load GDAL's module, which reads rasters and writes "
       "the GeoTIFF and the sinks layers: No such file or directory\n"},
      {"a module that is no library", "not a library",
       "bin/sinkmark_gdal.so: cannot load GDAL's module, which reads rasters and writes the "
       "GeoTIFF and the sinks layers: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ScratchDir dir;
    fs::create_directory(dir / "bin");
    fs::copy_file(SINKMARK_BINARY, dir / "bin" / "sinkmark");
    if (row.module != nullptr) write_file(dir / "bin" / "sinkmark_gdal.so", row.module);
    write_geotiff(dir / "dem.tif", raster_of({{9, 8, 7}, {6, 5, 1}}));
    write_file(dir / "dem.asc", DEM);
    write_file(dir / "streams.txt", "");
    write_file(dir / "roads.txt", ROADS);
    const std::string run = "cd '" + dir.path().string() + "' && bin/sinkmark ";
    // Ends in an open redirection: the name appended to it receives the run's messages, so the two
    // runs keep theirs apart.
    const std::string arguments = " streams.txt roads.txt roads_tagged.txt 0 0 >/dev/null 2>";
    // The raster run goes first, because the text run writes roads_tagged.txt and would spoil the
    // check that the failed run left none.
    const int raster = std::system((run + "dem.tif" + arguments + "raster.err").c_str());
    // std::system returns a wait status rather than an exit code, so the code has to be taken out
    // of it.
    EXPECT_EQ(WEXITSTATUS(raster), 1);
    EXPECT_NE(read_file(dir / "raster.err").find(row.reason), std::string::npos)
        << read_file(dir / "raster.err");
    EXPECT_FALSE(fs::exists(dir / "roads_tagged.txt"));
    EXPECT_FALSE(fs::exists(dir / "raster.dat"));
    // A text run needs no module.
    const int text = std::system((run + "dem.asc" + arguments + "text.err").c_str());
    EXPECT_EQ(WEXITSTATUS(text), 0) << read_file(dir / "text.err");
    EXPECT_TRUE(fs::exists(dir / "roads_tagged.txt"));
  }
}

// A copy of a raster in another of GDAL's formats (EHdr, VRT).
void copy_in_format(const char* driver, const fs::path& from, const fs::path& to) {
  // The ASSERTs return from this function only; the calling test goes on after a failed copy.
  GDALAllRegister();
  GDALDatasetH source = GDALOpen(from.c_str(), GA_ReadOnly);
  ASSERT_NE(source, nullptr);
  // FALSE lets the driver make a copy that is not exact where its format cannot hold everything.
  GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName(driver), to.c_str(), source, FALSE,
                                     nullptr, nullptr, nullptr);
  ASSERT_NE(copy, nullptr);
  // The copy is closed first, while the source it was made from is still open; closing also writes
  // out what the driver holds back.
  GDALClose(copy);
  GDALClose(source);
}

// An input may consist of more files than the one named, and each row aims one output at such a
// file: a header, a projection file, a world file or the raster behind a VRT. The sinks row hits
// dem.prj indirectly, since the table dem.csv gets a projection file of the same stem.
TEST(RasterInput, NoOutputReplacesAFileThatARasterInputIsMadeOf) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* replaced;
  } rows[] = {
      {"an EHdr grid's header",
       {"dem.bil", "streams.txt", "roads.txt", "dem.hdr", "0", "0"},
       "sinkmark: dem.hdr: the tagged road map would replace the elevation grid's file dem.hdr"},
      {"an EHdr grid's projection file, as the sinks table's",
       {"--sinks", "dem.csv", "dem.bil", "streams.txt", "roads.txt", "out.txt", "0", "0"},
       "sinkmark: dem.prj: the sinks projection file would replace the elevation grid's file "
       "dem.prj"},
      {"a VRT grid's source",
       {"--raster", "dem.tif", "dem.vrt", "streams.txt", "roads.txt", "out.txt", "0", "0"},
       "sinkmark: dem.tif: the GeoTIFF raster would replace the elevation grid's file dem.tif"},
      {"a GeoTIFF's world file, which GDAL does not list",
       {"dem.tif", "streams.txt", "roads.txt", "dem.tfw", "0", "0"},
       "sinkmark: dem.tfw: the tagged road map would replace the elevation grid's file dem.tfw"},
      {"a VRT stream raster's source",
       {"dem.tif", "streams.vrt", "roads.txt", "streams.tif", "0", "0"},
       "sinkmark: streams.tif: the tagged road map would replace the stream raster's file "
       "streams.tif"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ScratchDir dir;
    TestRaster dem = raster_of({{9, 8, 7}, {6, 5, 1}});
    // The EHdr copy gets its dem.prj from this coordinate system; without it the sinks row would
    // have no file to run into.
    dem.coordinate_system = "EPSG:32633";
    write_geotiff(dir / "dem.tif", dem);
    // A world file gives the centre of the upper left cell, not its corner: 500000 + 15 and
    // 4100060 - 15. It so places the grid just as the GeoTIFF itself does.
    write_file(dir / "dem.tfw", "30\n0\n0\n-30\n500015\n4100045\n");
    copy_in_format("EHdr", dir / "dem.tif", dir / "dem.bil");
    copy_in_format("VRT", dir / "dem.tif", dir / "dem.vrt");
    write_geotiff(dir / "streams.tif", raster_of({{0, 1, 0}, {0, 0, 0}}));
    copy_in_format("VRT", dir / "streams.tif", dir / "streams.vrt");
    write_file(dir / "roads.txt", ROADS);
    // Taken after all the inputs are written, so the comparison at the end shows a replaced input
    // as well as a new file.
    const std::map<std::string, std::string> before = files_below(dir.path());
    const RunResult result = run_tool(dir.path(), row.args);
    EXPECT_EQ(result.status, 1);
    // The whole of the messages is compared here, not just the end, so the run must stop before it
    // reports any progress.
    EXPECT_EQ(result.err, std::string(row.replaced) + "; no output is written\n");
    EXPECT_EQ(files_below(dir.path()), before);
  }
}

}  // namespace
}  // namespace sinkmark::testing
