// Whole runs with a sinks file: GDAL's GeoPackage validator takes the
// GeoPackage, SOURCE_DATE_EPOCH makes two runs write the same bytes, and a
// SOURCE_DATE_EPOCH that is no time is a usage error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace sinkmark::testing {
namespace {

// This text must contain 15.0, because CUSTOM below is made by replacing it: if the search found
// nothing, replace would throw std::out_of_range before any test ran.
const std::string UTM = UTM_33N_ESRI_WKT + "\r\n";
// The same projection off its zone's meridian: a CRS without a code.
const std::string CUSTOM = std::string(UTM).replace(UTM.find("15.0"), 4, "15.3");

void write_basin(const ScratchDir& dir, const std::string& projection) {
  write_file(dir / "dem.asc", DEM);
  write_file(dir / "streams.txt", STREAMS);
  write_file(dir / "roads.txt", ROADS);
  // An empty projection means no dem.prj at all, which is a different case from a dem.prj that
  // cannot be read.
  if (!projection.empty()) write_file(dir / "dem.prj", projection);
}

// The name given for the sinks selects their format, so one helper serves each format.
RunResult run_with_sinks(const ScratchDir& dir, const std::string& sinks) {
  return run_tool(dir.path(), {"--sinks", sinks, "dem.asc", "streams.txt", "roads.txt",
                               "roads_tagged.txt", "1", "1"});
}

TEST(SinksRun, GdalsValidatorTakesTheGeoPackage) {
  const std::string python = SINKMARK_PYTHON3;
  const std::string validator = SINKMARK_VALIDATE_GPKG;
  // The build sets both paths, and an empty one stands for a tool that it did not find.
  if (python.empty() || validator.empty()) {
    const char* missing =
        "python3 or GDAL's validate_gpkg.py (python3-gdal) was not found when "
        "the build was configured";
    // Where this variable is set the missing tools are a failure, so that a machine meant to have
    // them cannot pass by skipping.
    if (std::getenv("SINKMARK_REQUIRE_CLIENTS") != nullptr) FAIL() << missing;
    GTEST_SKIP() << missing;
  }
  // A CRS with a code, one without, no projection file and an unreadable one: the run must succeed
  // and the GeoPackage be valid in all four cases.
  for (const std::string& projection : {UTM, CUSTOM, std::string(), std::string("garbage")}) {
    SCOPED_TRACE(projection);
    const ScratchDir dir;
    write_basin(dir, projection);
    const RunResult result = run_with_sinks(dir, "sinks.gpkg");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string file = (dir / "sinks.gpkg").string();
    // Error output is joined to the normal output and the exit status is added as text, so the
    // comparison demands both success and silence from the validator.
    EXPECT_EQ(output_of(python + " " + validator + " " + file + " 2>&1; echo status $?"),
              "status 0\n");
  }
}

TEST(SinksRun, OneSourceDateGivesTwoRunsTheSameBytes) {
  // Set before the runs, since the tool takes the date from the environment it inherits.
  setenv("SOURCE_DATE_EPOCH", "981173106", 1);
  for (const char* sinks : {"sinks.gpkg", "sinks.shp"}) {
    SCOPED_TRACE(sinks);
    const ScratchDir first;
    const ScratchDir second;
    write_basin(first, UTM);
    write_basin(second, UTM);
    ASSERT_EQ(run_with_sinks(first, sinks).status, 0);
    ASSERT_EQ(run_with_sinks(second, sinks).status, 0);
    for (const char* file : {"sinks.gpkg", "sinks.shp", "sinks.dbf", "sinks.shx", "sinks.prj"}) {
      // The list covers both formats, so the names that belong to the other one are passed over.
      if (!std::filesystem::exists(first / file)) continue;
      SCOPED_TRACE(file);
      EXPECT_TRUE(read_file(first / file) == read_file(second / file));
    }
  }
  unsetenv("SOURCE_DATE_EPOCH");
}

// A shapefile's .dbf holds the year of its last change as years since 1900 in a byte.
TEST(SinksRun, ASourceDateBeyondWhatADbfHoldsIsAUsageErrorForAShapefileOnly) {
  // The year's byte ends at 255, which is 1900 + 255 = 2155. The first two dates are one second
  // apart across that limit, and the GeoPackage takes the later one because it writes its date as
  // text.
  const struct {
    const char* date;
    const char* sinks;
    int status;
  } cases[] = {
      {"5869583999", "sinks.shp", 0},  // 2155-12-31T23:59:59Z
      {"5869584000", "sinks.shp", 2},
      {"5869584000", "sinks.gpkg", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.sinks);
    const ScratchDir dir;
    write_basin(dir, UTM);
    setenv("SOURCE_DATE_EPOCH", c.date, 1);
    const RunResult result = run_with_sinks(dir, c.sinks);
    // Cleared before the checks, as the tests of one process share their environment.
    unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status == 0) {
      // Year 255, December, the 31st.
      if (std::string(c.sinks) == "sinks.shp") {
        EXPECT_EQ(read_file(dir / "sinks.dbf").substr(1, 3), "\xff\x0c\x1f");
      }
      continue;
    }
    EXPECT_EQ(result.err, std::string("sinkmark: SOURCE_DATE_EPOCH: \"") + c.date +
                              "\" is after 2155-12-31, the last date that a shapefile's .dbf "
                              "holds\n");
    // The refusal must come before this output is made, so a usage error leaves no raster.dat
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "raster.dat"));
  }
}

TEST(SinksRun, GdalsDebugLinesStayOffTheLogWhateverTheEnvironment) {
  // Both a sinks file and a raster are asked for, so that GDAL's vector and raster sides each have
  // a chance to print.
  const std::vector<std::string> args = {
      "--sinks",     "sinks.gpkg", "--raster",         "classes.tif", "dem.asc",
      "streams.txt", "roads.txt",  "roads_tagged.txt", "1",           "1"};
  const ScratchDir quiet;
  write_basin(quiet, UTM);
  const RunResult without = run_tool(quiet.path(), args);
  // With CPL_DEBUG on, GDAL writes debug lines to standard error by default, where they would mix
  // with the tool's own log.
  setenv("CPL_DEBUG", "ON", 1);
  const ScratchDir debugging;
  write_basin(debugging, UTM);
  const RunResult with = run_tool(debugging.path(), args);
  unsetenv("CPL_DEBUG");
  ASSERT_EQ(with.status, 0) << with.err;
  // The two runs use the same names in different directories, so their logs can be compared as
  // they are.
  EXPECT_EQ(with.err, without.err);
  EXPECT_EQ(with.out, without.out);
}

TEST(SinksRun, ASourceDateThatIsNoTimeIsAUsageError) {
  // A variable that is set but empty is an error and does not count as unset. The last value is
  // 10000-01-01T00:00:00Z, one second after the last time with a four-digit year.
  for (const char* date : {"", "-1", "12x", "253402300800"}) {
    SCOPED_TRACE(date);
    const ScratchDir dir;
    write_basin(dir, UTM);
    setenv("SOURCE_DATE_EPOCH", date, 1);
    const RunResult result = run_with_sinks(dir, "sinks.gpkg");
    unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, std::string("sinkmark: SOURCE_DATE_EPOCH: expected a whole number of "
                                      "seconds since 1970-01-01 UTC, found \"") +
                              date + "\"\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "raster.dat"));
  }
}

}  // namespace
}  // namespace sinkmark::testing
