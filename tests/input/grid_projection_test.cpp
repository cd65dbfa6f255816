// The grid's projection file, looked for beside the grid.
#include "input/grid_projection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.hpp"

namespace sinkmark {
namespace {

using testing::ScratchDir;
using testing::write_file;

// Every file written holds its own name in its text, so a match on name and text together shows
// which one was read. Names that differ only in case need a file system that tells case apart.
TEST(ReadGridProjection, TakesTheLowerCaseExtensionThenTheUpperCaseOne) {
  const struct {
    const char* name;
    const char* dem;
    std::vector<std::string> files;
    std::string found;
  } cases[] = {
      {"upper-case names", "DEM.ASC", {"DEM.PRJ"}, "DEM.PRJ"},
      {"a lower-case grid name", "dem.asc", {"dem.PRJ"}, "dem.PRJ"},
      {"both extensions", "dem.asc", {"dem.PRJ", "dem.prj"}, "dem.prj"},
      {"a grid name without an extension", "dem", {"dem.PRJ"}, "dem.PRJ"},
      {"an extension in mixed case", "dem.asc", {"dem.Prj"}, ""},
      {"a directory of the name", "dem.asc", {"dem.prj/", "dem.PRJ"}, "dem.PRJ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    for (const std::string& file : c.files) {
      // A trailing slash in a case stands for a directory to make. The search has to pass over a
      // directory called dem.prj and go on to dem.PRJ.
      if (file.ends_with('/')) {
        std::filesystem::create_directory(dir / file);
      } else {
        write_file(dir / file, "PROJCS[\"" + file + "\"]\n");
      }
    }
    const GridProjection projection = read_grid_projection((dir / c.dem).string());
    // Nothing found must leave the text unset and the flag false. The name is not checked then.
    if (c.found.empty()) {
      EXPECT_FALSE(projection.text);
      EXPECT_FALSE(projection.writes_raster_projection);
      continue;
    }
    EXPECT_EQ(projection.name, (dir / c.found).string());
    EXPECT_EQ(projection.text, "PROJCS[\"" + c.found + "\"]\n");
    EXPECT_TRUE(projection.writes_raster_projection);
  }
}

}  // namespace
}  // namespace sinkmark
