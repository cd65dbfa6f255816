// The feature class GeoTIFF (--raster) read back with GDAL: its classes are
// raster.dat's, with the grid's georeferencing, coordinate system and the
// colour table; written through a descriptor too, and failing as any output.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "raster_files.hpp"

namespace sinkmark::testing {
namespace {

namespace fs = std::filesystem;

// Two tiles across and two down, the second of each cut short.
constexpr int NCOLS = 600;
// With tiles of 512, 600 is 512 + 88 and 530 is 512 + 18, so the right and bottom tiles reach past
// the grid.
constexpr int NROWS = 530;
const std::string UTM = UTM_33N_ESRI_WKT;

// A basin whose stream runs down a diagonal and whose roads cross it along
// rows, on both sides of the tile boundaries.
// The origin items are those given.
void write_basin(const fs::path& dir,
                 const std::string& origin = "xllcorner 500000\nyllcorner 4100000") {
  std::ostringstream dem;
  dem << "ncols " << NCOLS << "\nnrows " << NROWS << '\n'
      << origin << "\ncellsize 30\nNODATA_value -9999\n";
  for (int row = 0; row < NROWS; ++row) {
    // The values run from 0 to 100, so no cell has the no-data value.
    for (int col = 0; col < NCOLS; ++col) dem << (row * 7 + col * 13) % 101 << ' ';
    dem << '\n';
  }
  write_file(dir / "dem.asc", dem.str());
  write_file(dir / "dem.prj", UTM);
  std::ostringstream streams;
  // The stream is at column row + 20, at most 549, and so stays inside the 600 columns.
  for (int row = 0; row < NROWS; ++row) streams << row + 20 << ' ' << row << '\n';
  write_file(dir / "streams.txt", streams.str());
  std::ostringstream roads;
  int id = 1;
  // Each row is one segment, ids 1 to 5. Roads start at column 100, so the one on row 0 misses the
  // stream at column 20 and gets a sink off the channel; the others cross it at column row + 20.
  // Rows 511 and 512 lie on either side of the tile boundary.
  for (const int row : {0, 100, 511, 512, 529}) {
    for (int col = 100; col < NCOLS; ++col) roads << col << ' ' << row << ' ' << id << " 0 0 0 0\n";
    ++id;
  }
  write_file(dir / "roads.txt", roads.str());
}

std::vector<std::vector<int>> raster_dat_classes(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  // Passes over twelve words, the names and values of six header items, to reach the codes.
  for (int item = 0; item < 12; ++item) in >> word;
  std::vector<std::vector<int>> rows(NROWS, std::vector<int>(NCOLS));
  for (auto& row : rows) {
    for (int& code : row) in >> code;
  }
  return rows;
}

std::vector<std::string> args_with(const std::string& raster) {
  return {"--raster", raster, "dem.asc", "streams.txt", "roads.txt", "roads_tagged.txt", "0", "0"};
}

TEST(FeatureGeoTiff, ReadBackItHoldsRasterDatsClassesOnTheGrid) {
  // The same expectations hold under each tuning, each in a fresh folder, so that no output of an
  // earlier run can pass for a new one.
  for (const ToolTuning& tuning : TOOL_TUNINGS) {
    SCOPED_TRACE(tuning.name);
    const ScratchDir dir;
    write_basin(dir.path());
    const RunResult result = run_tool(dir.path(), args_with("classes.TIFF"), 0, tuning);
    ASSERT_EQ(result.status, 0) << result.err;
    const RasterRead raster = read_raster(dir / "classes.TIFF");
    EXPECT_EQ(raster.driver, "GTiff");
    EXPECT_EQ(raster.type, GDT_Byte);
    EXPECT_EQ(raster.ncols, NCOLS);
    EXPECT_EQ(raster.nrows, NROWS);
    // The order is GDAL's: left edge, cell width, 0, top edge, 0, negative cell height. The grid
    // gives its bottom edge, so the top is 4100000 + 30 * 530 = 4115900.
    EXPECT_EQ(raster.geotransform,
              (std::array<double, 6>{500000, 30, 0, 4100000 + 30 * NROWS, 0, -30}));
    EXPECT_FALSE(raster.has_nodata);
    EXPECT_EQ(raster.compression, "DEFLATE");
    EXPECT_EQ(raster.block_width, 512);
    EXPECT_EQ(raster.block_height, 512);
    EXPECT_NE(raster.coordinate_system.find("UTM zone 33N"), std::string::npos)
        << raster.coordinate_system;
    // A TIFF colour map for bytes has 256 entries; the classes need the first six, 0 to 5.
    ASSERT_GE(raster.colours.size(), 6u);
    EXPECT_EQ(std::vector(raster.colours.begin(), raster.colours.begin() + 6),
              (std::vector<std::array<short, 4>>{{255, 255, 255, 255},
                                                 {255, 255, 255, 255},
                                                 {0, 112, 255, 255},
                                                 {128, 128, 128, 255},
                                                 {230, 0, 0, 255},
                                                 {255, 170, 0, 255}}));
    const std::vector<std::vector<int>> classes = raster_dat_classes(read_file(dir / "raster.dat"));
    EXPECT_EQ(raster.rows, classes);
    // The road on row 100 meets the stream at column 120, its sole crossing and so its sink.
    // Column 300 of row 529 is plain road, as that crossing is at column 549.
    EXPECT_EQ(classes[100][120], 5);
    EXPECT_EQ(classes[529][300], 3);
  }
}

TEST(FeatureGeoTiff, ACentreOriginMovesItsOwnAxisHalfACell) {
  // A cell centre lies 15, half of the cell size 30, further in than the corner, so each pair must
  // give the same geotransform. An axis given by its corner must not be shifted along with the
  // other.
  for (const char* origin :
       {"xllcenter 500015\nyllcorner 4100000", "xllcorner 500000\nyllcenter 4100015",
        "XLLCENTER 500015\nYLLCENTER 4100015"}) {
    SCOPED_TRACE(origin);
    const ScratchDir dir;
    write_basin(dir.path(), origin);
    const RunResult result = run_tool(dir.path(), args_with("classes.tif"), 0);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_raster(dir / "classes.tif").geotransform,
              (std::array<double, 6>{500000, 30, 0, 4100000 + 30 * NROWS, 0, -30}));
  }
}

TEST(FeatureGeoTiff, ThroughADescriptorItIsWrittenWhole) {
  const ScratchDir dir;
  write_basin(dir.path());
  // The name ends in .tif but leads to standard output, where nothing else may be written: the
  // captured output is taken as the file.
  fs::create_symlink("/dev/stdout", dir / "classes.tif");
  const RunResult result = run_tool(dir.path(), args_with("classes.tif"));
  ASSERT_EQ(result.status, 0) << result.err;
  // A second folder, as classes.tif in the first is still the link, and writing to it would go to
  // the test's own standard output.
  const ScratchDir copy;
  write_file(copy / "classes.tif", result.out);
  EXPECT_EQ(read_raster(copy / "classes.tif").rows,
            raster_dat_classes(read_file(dir / "raster.dat")));
  // A GeoTIFF that is not put in place in a folder has no style beside it.
  EXPECT_FALSE(fs::exists(dir / "classes.qml"));
}

// Beside the GeoTIFF, a QGIS style names the classes in QGIS's legend; a
// style there that the tool did not write is left as it is, with a notice.
TEST(FeatureGeoTiff, AStyleBesideItNamesTheClassesForQgis) {
  const ScratchDir dir;
  write_basin(dir.path());
  ASSERT_EQ(run_tool(dir.path(), args_with("classes.TIFF")).status, 0);
  const std::string style = read_file(dir / "classes.qml");
  // The colours are those of the colour table in hexadecimal: 0, 112, 255 is #0070ff and 255, 170,
  // 0 is #ffaa00.
  for (const char* entry :
       {"<paletteEntry value=\"0\" color=\"#ffffff\" alpha=\"255\" label=\"no feature\"/>",
        "<paletteEntry value=\"2\" color=\"#0070ff\" alpha=\"255\" label=\"stream channel\"/>",
        "<paletteEntry value=\"3\" color=\"#808080\" alpha=\"255\" label=\"road\"/>",
        "<paletteEntry value=\"4\" color=\"#e60000\" alpha=\"255\" label=\"sink off channel\"/>",
        "<paletteEntry value=\"5\" color=\"#ffaa00\" alpha=\"255\" label=\"sink on channel\"/>"}) {
    EXPECT_NE(style.find(entry), std::string::npos) << entry;
  }
  // A second run replaces its own style.
  ASSERT_EQ(run_tool(dir.path(), args_with("classes.TIFF")).status, 0);
  EXPECT_EQ(read_file(dir / "classes.qml"), style);
  write_file(dir / "classes.qml", "<qgis>a user's own style</qgis>\n");
  const RunResult result = run_tool(dir.path(), args_with("classes.TIFF"));
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(read_file(dir / "classes.qml"), "<qgis>a user's own style</qgis>\n");
  EXPECT_NE(result.err.find("sinkmark: classes.qml: left as it was; it is not a style that "
                            "sinkmark wrote\n"),
            std::string::npos)
      << result.err;
}

TEST(FeatureGeoTiff, AFailedWriteStopsTheRunBeforeAnyOtherOutput) {
  const ScratchDir dir;
  write_basin(dir.path());
  // Writes to /dev/full fail with "No space left on device", so the failure needs no full disk.
  fs::create_symlink("/dev/full", dir / "full.tif");
  const RunResult result = run_tool(dir.path(), args_with("full.tif"));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(
      result.err.ends_with("sinkmark: full.tif: cannot write the file: No space left on "
                           "device\n"))
      << result.err;
  // Neither of the other files may be there, so the GeoTIFF has to be written before them.
  EXPECT_FALSE(fs::exists(dir / "raster.dat"));
  EXPECT_FALSE(fs::exists(dir / "roads_tagged.txt"));
}

TEST(FeatureGeoTiff, AGridWithoutCellsStopsTheRunBeforeAnyOutput) {
  const ScratchDir dir;
  // No column means no cell, and a TIFF image needs at least one each way. The stop has to come
  // before the GeoTIFF's own file is created too.
  write_file(dir / "dem.asc",
             "ncols 0\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 5\nNODATA_value -9999\n");
  write_file(dir / "streams.txt", "");
  write_file(dir / "roads.txt", "");
  const RunResult result = run_tool(dir.path(), args_with("classes.tif"));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with(
      "sinkmark: classes.tif: a GeoTIFF cannot hold a grid of 0 columns and 3 rows\n"))
      << result.err;
  EXPECT_FALSE(fs::exists(dir / "classes.tif"));
  EXPECT_FALSE(fs::exists(dir / "raster.dat"));
  EXPECT_FALSE(fs::exists(dir / "roads_tagged.txt"));
}

// The GeoTIFF carries the CRS that the sinks do, read once from the grid's
// projection file, with the code GDAL matches to it.
TEST(FeatureGeoTiff, CarriesTheCrsTheSinksDoWithItsCode) {
  // An empty crs_holds stands for a GeoTIFF without a CRS, an empty notice for a run without one.
  // EPSG 32633 is UTM zone 33N on WGS 84, matched to ESRI text that has no code; a byte order mark
  // before the text must not get in the way. A projection file that GDAL cannot read costs the CRS
  // but not the run.
  const struct {
    const char* name;
    std::string prj;
    const char* crs_holds;
    const char* notice;
  } rows[] = {
      {"ESRI WKT without a code", UTM, "AUTHORITY[\"EPSG\",\"32633\"]]", ""},
      {"ESRI WKT after a byte order mark", "\xEF\xBB\xBF" + UTM, "AUTHORITY[\"EPSG\",\"32633\"]]",
       ""},
      {"ArcInfo keywords",
       "Projection UTM\nZone 33\nDatum WGS84\nUnits METERS\nSpheroid WGS84\nParameters\n",
       "PROJECTION[\"Transverse_Mercator\"]", ""},
      {"no CRS at all", "not a CRS", "",
       "sinkmark: dem.prj: not a coordinate reference system that GDAL reads, found \"not a "
       "CRS\"; the GeoTIFF is written without one\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ScratchDir dir;
    write_file(dir / "dem.asc",
               "ncols 3\nnrows 2\nxllcorner 500000\nyllcorner 4100000\n"
               "cellsize 30\nNODATA_value -9999\n1 2 3\n4 5 6\n");
    write_file(dir / "dem.prj", row.prj);
    write_file(dir / "streams.txt", "");
    write_file(dir / "roads.txt", "0 0 1 0 0 0 0\n");
    const RunResult result = run_tool(dir.path(), args_with("classes.tif"));
    ASSERT_EQ(result.status, 0) << result.err;
    const bool noticed = result.err.find("not a coordinate reference system") != std::string::npos;
    // Checked both ways: a missing notice fails, and so does one for a projection file that was
    // read.
    EXPECT_EQ(noticed, *row.notice != '\0') << result.err;
    if (noticed) {
      EXPECT_NE(result.err.find(row.notice), std::string::npos) << result.err;
    }
    const std::string crs = read_raster(dir / "classes.tif").coordinate_system;
    if (*row.crs_holds == '\0') {
      EXPECT_EQ(crs, "");
    } else {
      EXPECT_NE(crs.find(row.crs_holds), std::string::npos) << crs;
    }
  }
}

}  // namespace
}  // namespace sinkmark::testing
