// The GeoTIFF written by GDAL's module onto a disk that fills up: the stop
// says what the system says, whatever libtiff was writing when room ran out.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fixtures.hpp"
#include "gdal/gdal_module.hpp"
#include "support/stop.hpp"

namespace sinkmark {
namespace {

namespace fs = std::filesystem;

TEST(GeoTiffWriter, AFullDiskIsToldAsNoSpaceLeftWhereverTheWritingStops) {
  const testing::ScratchDir scratch;
  const testing::SmallDisk disk(scratch / "disk", 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  // Classes at random compress little: the GeoTIFF takes some 100 KiB.
  BasinGrids grids = testing::make_grid(600, 530);
  std::mt19937 random(7);
  for (std::uint64_t cell = 0; cell < grids.cell_count(); ++cell) {
    if (random() % 3 == 0) grids.mark_stream(cell);
  }
  grids.streams.finish();
  GridHeader header;
  header.ncols = 600;
  header.nrows = 530;
  header.cellsize = 30;
  const std::optional<std::string> no_crs;
  const std::string name = "classes.tif";
  int stops = 0;
  for (std::size_t room = 0; room <= 96 * 1024; room += 8 * 1024) {
    SCOPED_TRACE(room);
    for (const auto& entry : fs::directory_iterator(scratch / "disk")) fs::remove(entry.path());
    testing::write_file(scratch / "disk" / "filler",
                        std::string(disk.free_bytes() - std::min(room, disk.free_bytes()), 'f'));
    const std::string path = (scratch / "disk" / name).string();
    try {
      gdal_module().write_feature_geotiff({header, grids, no_crs, path, name, true, 1}, {});
    } catch (const Stop& stop) {
      ++stops;
      EXPECT_EQ(std::string(stop.what()),
                "sinkmark: classes.tif: cannot write the file: No space left on device; an "
                "earlier file of that name is left as it was\n");
    }
  }
  EXPECT_GT(stops, 0);
}

}  // namespace
}  // namespace sinkmark
