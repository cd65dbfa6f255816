// The feature class GeoTIFF, written through GDAL to a file, or to memory for
// an output written directly (a pipe or a device, where a GeoTIFF cannot be
// written in place).
#include "gdal/geotiff_writer.hpp"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "gdal/gdal_library.hpp"
#include "gdal/quiet_gdal.hpp"
#include "model/feature_classes.hpp"
#include "support/messages.hpp"

namespace sinkmark {

namespace {

constexpr int TILE = 512;
// Where a GeoTIFF for a pipe or device is made before it is copied out.
constexpr const char* IN_MEMORY = "/vsimem/sinkmark-feature-raster.tif";

using Dataset = GDALDatasetUniquePtr;

// Whether the file system of the file has no room left: less than a block
// of the GeoTIFF's tiles.
bool file_system_full(const std::string& path) {
  constexpr std::uint64_t ROOM = 64 << 10;
  struct statvfs room {};
  return !path.empty() && statvfs(path.c_str(), &room) == 0 &&
         static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < ROOM;
}

// The system's reason where the disk ran out, which libtiff words as an I/O
// error of whatever it was doing then; GDAL's own otherwise.
std::string failure_reason(int error, const std::string& path) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return std::strerror(error);
  if (file_system_full(path)) return std::strerror(ENOSPC);
  return QuietGdal::last_error();
}

[[noreturn]] void fail_write(const FeatureGeoTiff& geotiff) {
  const int error = errno;
  throw geotiff_write_failure(
      geotiff.name, failure_reason(error, geotiff.path),
      geotiff.leaves_earlier_file ? WriteLeaves::earlier_file : WriteLeaves::unsaid);
}

// The grid's corner origin, top left, and its cells, as GDAL's six terms.
std::array<double, 6> geotransform(const GridHeader& header) {
  const GridHeader corner = corner_origin(header);
  return {
      corner.xllcorner, corner.cellsize, 0, corner.yllcorner + corner.cellsize * corner.nrows, 0,
      -corner.cellsize};
}

void set_coordinate_system(GDALDataset& dataset, const std::optional<std::string>& wkt) {
  if (!wkt) return;
  OGRSpatialReference system;
  // WKT only: text that names a file or an address is not looked up.
  if (system.importFromWkt(wkt->c_str()) == OGRERR_NONE) dataset.SetSpatialRef(&system);
}

void set_colour_table(GDALRasterBand& band) {
  GDALColorTable table;
  // Codes without a class, 1 among them, are white, as no feature is.
  const GDALColorEntry white = {255, 255, 255, 255};
  table.SetColorEntry(1, &white);
  for (const ClassLook& look : CLASS_LOOKS) {
    const GDALColorEntry entry = {look.colour[0], look.colour[1], look.colour[2], 255};
    table.SetColorEntry(look.code, &entry);
  }
  band.SetColorTable(&table);
}

Dataset create_geotiff(const std::string& path, const GridHeader& header, unsigned threads_given) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  const std::string threads = "NUM_THREADS=" + std::to_string(threads_given);
  const std::string tile = std::to_string(TILE);
  CPLStringList options;
  options.AddString("COMPRESS=DEFLATE");
  options.AddString("TILED=YES");
  options.AddString(("BLOCKXSIZE=" + tile).c_str());
  options.AddString(("BLOCKYSIZE=" + tile).c_str());
  options.AddString("BIGTIFF=IF_SAFER");
  options.AddString(threads.c_str());
  return Dataset(driver == nullptr ? nullptr
                                   : driver->Create(path.c_str(), header.ncols, header.nrows, 1,
                                                    GDT_Byte, options.List()));
}

// Writes the rows of one row of tiles, from first_row, tile by tile.
bool write_tile_row(GDALRasterBand& band, const BasinGrids& grids, int first_row,
                    std::vector<std::uint8_t>& classes, std::vector<std::uint8_t>& tile) {
  const auto ncols = static_cast<std::size_t>(grids.ncols);
  const int rows = std::min<int>(TILE, static_cast<int>(grids.nrows) - first_row);
  classes.assign(ncols * static_cast<std::size_t>(rows), NO_FEATURE);
  const std::uint64_t first = grids.index(static_cast<std::uint64_t>(first_row), 0);
  put_feature_classes(grids, first, first + classes.size(),
                      [&](std::uint64_t cell, FeatureClass code) { classes[cell - first] = code; });
  for (std::size_t x = 0; x < ncols; x += TILE) {
    const std::size_t width = std::min<std::size_t>(TILE, ncols - x);
    std::fill(tile.begin(), tile.end(), NO_FEATURE);
    for (int row = 0; row < rows; ++row) {
      const std::uint8_t* from = classes.data() + static_cast<std::size_t>(row) * ncols + x;
      std::copy_n(from, width, tile.data() + static_cast<std::size_t>(row) * TILE);
    }
    if (band.WriteBlock(static_cast<int>(x / TILE), first_row / TILE, tile.data()) != CE_None) {
      return false;
    }
  }
  return true;
}

// Ends the writing once it is abandoned.
struct Abandoned {};

bool write_classes(GDALDataset& dataset, const BasinGrids& grids, std::stop_token abandoned) {
  GDALRasterBand& band = *dataset.GetRasterBand(1);
  std::vector<std::uint8_t> classes;
  std::vector<std::uint8_t> tile(static_cast<std::size_t>(TILE) * TILE);
  for (int row = 0; row < static_cast<int>(grids.nrows); row += TILE) {
    if (abandoned.stop_requested()) throw Abandoned();
    if (!write_tile_row(band, grids, row, classes, tile)) return false;
  }
  return true;
}

// The bytes of the GeoTIFF made in memory, which is freed.
std::string take_from_memory() {
  vsi_l_offset size = 0;
  GByte* bytes = VSIGetMemFileBuffer(IN_MEMORY, &size, TRUE);
  const std::unique_ptr<GByte, void (*)(void*)> held(bytes, VSIFree);
  VSIUnlink(IN_MEMORY);
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace

std::string write_geotiff(const FeatureGeoTiff& geotiff, std::stop_token abandoned) {
  use_gdal();
  const QuietGdal quiet;
  // A failed write leaves its reason here; none from before may be taken for it.
  errno = 0;
  const bool in_memory = geotiff.path.empty();
  const std::string path = in_memory ? IN_MEMORY : geotiff.path;
  Dataset dataset = create_geotiff(path, geotiff.header, geotiff.threads);
  if (!dataset) fail_write(geotiff);
  std::array<double, 6> terms = geotransform(geotiff.header);
  dataset->SetGeoTransform(terms.data());
  set_coordinate_system(*dataset, geotiff.coordinate_system);
  set_colour_table(*dataset->GetRasterBand(1));
  bool written = false;
  try {
    written = write_classes(*dataset, geotiff.grids, abandoned);
  } catch (const Abandoned&) {
    dataset.reset();
    if (in_memory) VSIUnlink(IN_MEMORY);
    return {};
  }
  if (written) dataset->FlushCache(true);
  if (!written || QuietGdal::failed()) {
    dataset.reset();
    if (in_memory) VSIUnlink(IN_MEMORY);
    fail_write(geotiff);
  }
  dataset.reset();
  if (QuietGdal::failed()) fail_write(geotiff);
  return in_memory ? take_from_memory() : std::string();
}

}  // namespace sinkmark
