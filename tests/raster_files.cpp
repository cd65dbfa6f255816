// Rasters for the tests, through GDAL's C API.
#include "raster_files.hpp"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <stdexcept>

namespace sinkmark::testing {

namespace {

// GDAL reads an option list up to its null entry, so that entry must stay last. TIFF tile sides
// are multiples of 16, which makes these the smallest tiles the format allows.
constexpr const char* TIFF_OPTIONS[] = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16",
                                        "COMPRESS=DEFLATE", nullptr};

// Drivers can be looked up only once they are registered, and registering again does no harm, so
// each caller can come here first without any set-up of its own.
GDALDriverH geotiff_driver() {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (driver == nullptr) throw std::runtime_error("GDAL has no GeoTIFF driver");
  return driver;
}

}  // namespace

// Fields not given here keep the defaults of TestRaster: no coordinate system, a scale of 1 and an
// offset of 0. A test can change them before it writes the raster.
TestRaster raster_of(std::vector<std::vector<double>> rows, GDALDataType type,
                     std::optional<double> nodata) {
  TestRaster raster;
  raster.rows = std::move(rows);
  raster.type = type;
  raster.nodata = nodata;
  return raster;
}

// ASSERT_NE returns from this function alone, so after a failed create the calling test goes on
// without a file. The width is taken from the first row, and the other rows must be at least that
// long, because ncols values are read from each.
void write_geotiff(const std::filesystem::path& path, const TestRaster& raster) {
  const int nrows = static_cast<int>(raster.rows.size());
  // The test for zero rows keeps rows[0] from being read in an empty vector.
  const int ncols = nrows > 0 ? static_cast<int>(raster.rows[0].size()) : 0;
  GDALDatasetH dataset = GDALCreate(geotiff_driver(), path.c_str(), ncols, nrows, 1, raster.type,
                                    const_cast<char**>(TIFF_OPTIONS));
  ASSERT_NE(dataset, nullptr) << CPLGetLastErrorMsg();
  // The C function takes a pointer to non-const terms, so a copy is handed over in place of the
  // const raster's own array.
  std::array<double, 6> terms = raster.geotransform;
  GDALSetGeoTransform(dataset, terms.data());
  if (!raster.coordinate_system.empty()) {
    OGRSpatialReferenceH system = OSRNewSpatialReference(nullptr);
    OSRSetFromUserInput(system, raster.coordinate_system.c_str());
    GDALSetSpatialRef(dataset, system);
    // The dataset keeps its own copy of the coordinate system, so the handle made here must be
    // released here.
    OSRDestroySpatialReference(system);
  }
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  if (raster.nodata) GDALSetRasterNoDataValue(band, *raster.nodata);
  // Scale and offset are recorded as metadata and only when they differ from the defaults.
  // GDALRasterIO does not apply them, so the rows hold stored values: with a scale of 0.1, a
  // stored 152 stands for 15.2.
  if (raster.scale != 1) GDALSetRasterScale(band, raster.scale);
  if (raster.offset != 0) GDALSetRasterOffset(band, raster.offset);
  for (int row = 0; row < nrows; ++row) {
    // GDALRasterIO takes a non-const buffer even for a write, hence the copy of the row. GDAL
    // converts the doubles to the band's type.
    std::vector<double> values = raster.rows[static_cast<std::size_t>(row)];
    EXPECT_EQ(
        GDALRasterIO(band, GF_Write, 0, row, ncols, 1, values.data(), ncols, 1, GDT_Float64, 0, 0),
        CE_None);
  }
  // Closing flushes the cached tiles, so the file is complete only after this call.
  GDALClose(dataset);
}

void copy_as_geotiff(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The driver is fetched before the source is opened because that call also registers the formats
  // GDALOpen chooses from.
  GDALDriverH driver = geotiff_driver();
  GDALDatasetH source = GDALOpen(from.c_str(), GA_ReadOnly);
  ASSERT_NE(source, nullptr) << CPLGetLastErrorMsg();
  // PREDICTOR=3 is the floating-point predictor and suits real data only. That holds for this
  // copy, but not for the shared options, which also serve rasters of other types.
  const char* options[] = {"TILED=YES",        "BLOCKXSIZE=16", "BLOCKYSIZE=16",
                           "COMPRESS=DEFLATE", "PREDICTOR=3",   nullptr};
  // The copy holds 32-bit reals, as the text grid's values are held.
  GDALDatasetH floats =
      GDALCreate(driver, to.c_str(), GDALGetRasterXSize(source), GDALGetRasterYSize(source), 1,
                 GDT_Float32, const_cast<char**>(options));
  ASSERT_NE(floats, nullptr) << CPLGetLastErrorMsg();
  std::array<double, 6> terms{};
  GDALGetGeoTransform(source, terms.data());
  GDALSetGeoTransform(floats, terms.data());
  // The handle belongs to the source dataset, so it is not destroyed here. It is null when the
  // source has no coordinate system.
  if (OGRSpatialReferenceH system = GDALGetSpatialRef(source)) GDALSetSpatialRef(floats, system);
  GDALRasterBandH from_band = GDALGetRasterBand(source, 1);
  GDALRasterBandH to_band = GDALGetRasterBand(floats, 1);
  // The no-data call returns a double in either case, so this flag is what tells a real value from
  // none.
  int has_nodata = 0;
  const double nodata = GDALGetRasterNoDataValue(from_band, &has_nodata);
  if (has_nodata) GDALSetRasterNoDataValue(to_band, nodata);
  const int ncols = GDALGetRasterXSize(source);
  std::vector<float> row(static_cast<std::size_t>(ncols));
  for (int y = 0; y < GDALGetRasterYSize(source); ++y) {
    EXPECT_EQ(
        GDALRasterIO(from_band, GF_Read, 0, y, ncols, 1, row.data(), ncols, 1, GDT_Float32, 0, 0),
        CE_None);
    EXPECT_EQ(
        GDALRasterIO(to_band, GF_Write, 0, y, ncols, 1, row.data(), ncols, 1, GDT_Float32, 0, 0),
        CE_None);
  }
  GDALClose(floats);
  GDALClose(source);
}

// ASSERT macros cannot be used in a function that returns a value, so a failed open is recorded
// with ADD_FAILURE and the default RasterRead is returned, with zero sizes and no rows.
RasterRead read_raster(const std::filesystem::path& path) {
  GDALAllRegister();
  RasterRead read;
  GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
  if (dataset == nullptr) {
    ADD_FAILURE() << "GDAL cannot open " << path << ": " << CPLGetLastErrorMsg();
    return read;
  }
  read.driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
  read.ncols = GDALGetRasterXSize(dataset);
  read.nrows = GDALGetRasterYSize(dataset);
  GDALGetGeoTransform(dataset, read.geotransform.data());
  if (OGRSpatialReferenceH system = GDALGetSpatialRef(dataset)) {
    char* wkt = nullptr;
    OSRExportToWkt(system, &wkt);
    read.coordinate_system = wkt;
    // OSRExportToWkt allocates the text, so it is copied into the result and then released with
    // GDAL's own CPLFree.
    CPLFree(wkt);
  }
  const char* compression = GDALGetMetadataItem(dataset, "COMPRESSION", "IMAGE_STRUCTURE");
  // A raster without compression has no such item and the pointer is null, which a std::string
  // cannot be built from.
  read.compression = compression != nullptr ? compression : "";
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  read.type = GDALGetRasterDataType(band);
  GDALGetBlockSize(band, &read.block_width, &read.block_height);
  int has_nodata = 0;
  GDALGetRasterNoDataValue(band, &has_nodata);
  read.has_nodata = has_nodata != 0;
  // The table is borrowed from the band and must not be freed. Without one, colours stays empty.
  if (GDALColorTableH table = GDALGetRasterColorTable(band)) {
    for (int i = 0; i < GDALGetColorEntryCount(table); ++i) {
      const GDALColorEntry* entry = GDALGetColorEntry(table, i);
      read.colours.push_back({entry->c1, entry->c2, entry->c3, entry->c4});
    }
  }
  // Values are read as 32-bit integers whatever the band's type, so fractions in a raster of reals
  // would not survive.
  std::vector<int> row(static_cast<std::size_t>(read.ncols));
  for (int y = 0; y < read.nrows; ++y) {
    EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, y, read.ncols, 1, row.data(), read.ncols, 1, GDT_Int32,
                           0, 0),
              CE_None);
    read.rows.push_back(row);
  }
  GDALClose(dataset);
  return read;
}

}  // namespace sinkmark::testing
