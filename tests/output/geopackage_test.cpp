// The GeoPackage sinks file read back by its clients: GDAL's ogrinfo lists
// the layer, its points, fields and spatial reference; sqlite3 reads the rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_files.hpp"
#include "tool_run.hpp"

namespace sinkmark::testing {
namespace {

// Runs the tool on a tiny grid with a GeoPackage as the sinks file, then hands the result to two
// outside programs and compares what they print. The constants below are the whole input, so each
// expected number can be worked out from them by hand. The test goes round twice, with and without
// a projection file, each time in a fresh scratch directory; ogrinfo's listing is searched line by
// line, while sqlite3's answer must match to the byte.
const std::string DEM =
    "ncols 3\nnrows 2\nxllcorner 500000\nyllcorner 4100000\ncellsize 30\nNODATA_value -9999\n"
    "5 4 -9999\n3 6 7\n";
// Each line is a column and a row: column 1 of both rows is stream. The first sink, at column 1
// and row 0, is therefore expected with the kind "stream".
const std::string STREAMS = "1 0\n1 1\n";
const std::string ROADS = "0 0 1 0 0 0 0\n1 0 1 0 0 0 0\n2 0 2 0 0 0 0\n1 1 1 0 0 0 0\n";
const std::string UTM =
    "PROJCS[\"WGS_1984_UTM_Zone_33N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\","
    "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],"
    "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
    "PARAMETER[\"Central_Meridian\",15.0],PARAMETER[\"Scale_Factor\",0.9996],"
    "PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]";

// The failure is not fatal, so one run reports each missing line, along with the text searched.
void expect_contains(const std::string& text, const std::string& part) {
  EXPECT_NE(text.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << text;
}

TEST(GeoPackage, ClientsReadTheLayerItsPointsAndItsSpatialReference) {
  const std::string ogrinfo = SINKMARK_OGRINFO;
  const std::string sqlite3 = SINKMARK_SQLITE3;
  if (ogrinfo.empty() || sqlite3.empty()) {
    const char* missing =
        "ogrinfo (gdal-bin) or sqlite3 was not found when the build was configured";
    // With the variable set, even to nothing, missing clients fail the test; without it the test
    // is skipped. Both macros return from the test here.
    if (std::getenv("SINKMARK_REQUIRE_CLIENTS") != nullptr) FAIL() << missing;
    GTEST_SKIP() << missing;
  }
  // The first projection text ends in a line end, yet the query below compares the stored
  // definition with UTM alone, so the line end must not reach the file.
  const struct {
    const char* name;
    std::string projection;
    std::string srs;
  } cases[] = {
      {"with the grid's projection file", UTM + "\r\n", "PROJCRS["},
      {"without one", "", "ENGCRS[\"Undefined Cartesian SRS\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    write_file(dir / "dem.asc", DEM);
    write_file(dir / "streams.txt", STREAMS);
    write_file(dir / "roads.txt", ROADS);
    if (!c.projection.empty()) write_file(dir / "dem.prj", c.projection);
    const RunResult result =
        run_tool(dir.path(), {"--sinks", "sinks.gpkg", "dem.asc", "streams.txt", "roads.txt",
                              "roads_tagged.txt", "0", "0"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string file = (dir / "sinks.gpkg").string();

    const std::string listing = output_of(ogrinfo + " -al -so " + file + " 2>&1");
    // The line end in each part closes the match: "Feature Count: 2" alone would also be found in
    // a count of 20. The extent holds cell centres: column 1 gives 500000 + 1.5 * 30 = 500045,
    // column 2 gives 500075, and the upper of two rows gives 4100000 + 45.
    for (const char* line :
         {"Layer name: sinks\n", "Geometry: Point\n", "Feature Count: 2\n",
          "Extent: (500045.000000, 4100045.000000) - (500075.000000, 4100045.000000)\n",
          "FID Column = fid\n", "Geometry Column = geom\n", "id: Integer (0.0)\n",
          "col: Integer (0.0)\n", "row: Integer (0.0)\n", "x: Real (0.0)\n", "y: Real (0.0)\n",
          "elevation: Real(Float32) (0.0)\n", "kind: String (0.0)\n", "records: Integer (0.0)\n",
          "crossings: Integer (0.0)\n"}) {
      expect_contains(listing, line);
    }
    expect_contains(listing, "Layer SRS WKT:\n" + c.srs);
    // Standard error was joined to the listing, so a complaint from GDAL shows up here as well.
    EXPECT_EQ(listing.find("ERROR"), std::string::npos) << listing;

    // The definition is compared inside SQL and comes back as 1 or 0. UTM can stand between single
    // quotes because it contains none itself.
    write_file(
        dir / "query.sql",
        "PRAGMA application_id; PRAGMA user_version;\n"
        "SELECT fid, id, col, \"row\", x, y, elevation, kind, records, crossings, hex(geom)\n"
        "  FROM sinks ORDER BY fid;\n"
        "SELECT organization, organization_coordsys_id, definition = '" +
            (c.projection.empty() ? "undefined" : UTM) +
            "'\n  FROM gpkg_spatial_ref_sys JOIN gpkg_geometry_columns USING (srs_id);\n");
    const std::string rows =
        output_of(sqlite3 + " -bail " + file + " < " + (dir / "query.sql").string() + " 2>&1");
    // The geometry: "GP", version 0, little-endian without an envelope, the
    // reference's id, then the point as little-endian WKB.
    const std::string header = c.projection.empty() ? "47500001FFFFFFFF" : "47500001A0860100";
    // The application id 1196444487 is 0x47504B47, the letters GPKG. The four road records split
    // into 3 for the first sink and 1 for the second, whose elevation is the grid's NODATA value.
    EXPECT_EQ(rows,
              "1196444487\n10300\n"
              "1|1|1|0|500045.0|4100045.0|4.0|stream|3|2|" +
                  header + "01010000000000000034851E4100000080E6474F41\n" +
                  "2|2|2|0|500075.0|4100045.0|-9999.0|lowest|1|0|" + header +
                  "010100000000000000AC851E4100000080E6474F41\n" + "NONE|" +
                  (c.projection.empty() ? "-1" : "100000") + "|1\n");
  }
}

}  // namespace
}  // namespace sinkmark::testing
