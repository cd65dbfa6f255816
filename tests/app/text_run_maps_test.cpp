// A run on text inputs without an output written through GDAL, in a program
// that does not link GDAL, maps no GDAL library: GDAL's module is loaded only
// when a run needs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/run.hpp"
#include "fixtures.hpp"
#include "input/deferred_report.hpp"

namespace sinkmark {
namespace {

// The lines of this process's memory map that name a file of GDAL's.
std::string gdal_mappings() {
  std::ifstream maps("/proc/self/maps");
  std::string found;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("gdal") != std::string::npos) found += line + "\n";
  }
  return found;
}

TEST(TextRun, MapsNoGdalLibrary) {
  const testing::ScratchDir dir;
  testing::write_file(dir / "dem.asc", testing::DEM);
  testing::write_file(dir / "streams.txt", testing::STREAMS);
  testing::write_file(dir / "roads.txt", testing::ROADS);
  // A projection file beside the grid is copied, not read as a CRS, without --sinks.
  testing::write_file(dir / "dem.prj", testing::UTM_33N_ESRI_WKT);
  const std::filesystem::path earlier = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const FileOpener files;
  const DeferredLog log;
  run_phases(testing::basin_args(), Inputs{files, {}}, FileOutputs{}, log.file());
  std::filesystem::current_path(earlier);
  EXPECT_TRUE(std::filesystem::exists(dir / "raster.prj"));
  EXPECT_EQ(gdal_mappings(), "");
}

}  // namespace
}  // namespace sinkmark
