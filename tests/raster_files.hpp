// Rasters written and read back with GDAL for the tests.
#pragma once

#include <gdal.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sinkmark::testing {

// A one-band raster: its rows of values, top row first.
struct TestRaster {
  std::vector<std::vector<double>> rows;
  GDALDataType type = GDT_Float32;
  std::array<double, 6> geotransform{500000, 30, 0, 4100060, 0, -30};
  std::optional<double> nodata;
  // What a stored value stands for: value times scale plus offset.
  double scale = 1;
  double offset = 0;
  // A coordinate system as GDAL takes it from a user ("EPSG:32633"); empty for none.
  std::string coordinate_system;
};

// A raster of 30 m cells whose top left corner is at (500000, 4100060).
TestRaster raster_of(std::vector<std::vector<double>> rows, GDALDataType type = GDT_Float32,
                     std::optional<double> nodata = std::nullopt);

// Writes the raster as a tiled, DEFLATE-compressed GeoTIFF of 16 by 16 tiles.
void write_geotiff(const std::filesystem::path& path, const TestRaster& raster);
// Writes a copy of a raster GDAL reads (a text grid among them) as such a GeoTIFF
// of 32-bit reals.
void copy_as_geotiff(const std::filesystem::path& from, const std::filesystem::path& to);

// What the tests look at in a raster that the tool wrote.
struct RasterRead {
  std::string driver;
  GDALDataType type = GDT_Unknown;
  int ncols = 0;
  int nrows = 0;
  std::array<double, 6> geotransform{};
  bool has_nodata = false;
  std::string coordinate_system;
  std::string compression;
  int block_width = 0;
  int block_height = 0;
  // The colour table's entries, red, green, blue and alpha.
  std::vector<std::array<short, 4>> colours;
  std::vector<std::vector<int>> rows;
};
RasterRead read_raster(const std::filesystem::path& path);

}  // namespace sinkmark::testing
