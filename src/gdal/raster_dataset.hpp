// Band 1 of a raster that GDAL reads, the module's side of RasterFile.
#pragma once

#include <gdal_priv.h>

#include <string>

#include "gdal/gdal_module.hpp"

namespace sinkmark {

// Whether GDAL reads the regular file as a raster, by a driver other than its
// text grid drivers, which the tool's own reader takes, and XYZ.
bool gdal_reads_raster(const std::string& name);

// A raster open for reading; GDAL's datasets are not to be shared between
// threads, so each thread opens its own.
class RasterDataset final : public RasterFile {
 public:
  // Opens the raster; one that GDAL cannot open, or that has no band, stops
  // the run with GDAL's reason.
  explicit RasterDataset(const std::string& name);

  const std::string& name() const override { return name_; }
  std::int32_t ncols() const override;
  std::int32_t nrows() const override;
  GridHeader header() const override;
  std::optional<std::string> coordinate_system(const char* format) const override;
  std::vector<std::string> files() const override;
  std::vector<RasterWindow> windows() const override;
  void read(const RasterWindow& window, std::vector<double>& values,
            std::vector<std::byte>& block) const override;

 private:
  // The size of the windows, and whether they are the band's own blocks.
  struct Blocks {
    int width = 0;
    int height = 0;
    bool whole = false;
  };
  Blocks blocks() const;
  bool read_block(const RasterWindow& window, std::vector<double>& values,
                  std::vector<std::byte>& block) const;
  // The band's no-data value, when it has one.
  std::optional<double> stored_nodata() const;
  // Turns stored values into what they stand for: no data, or scaled and offset.
  void apply_band_meaning(std::vector<double>& values) const;

  std::string name_;
  GDALDatasetUniquePtr dataset_;
  GDALRasterBand* band_ = nullptr;
  std::optional<double> nodata_;
  double scale_ = 1;
  double offset_ = 0;
};

}  // namespace sinkmark
