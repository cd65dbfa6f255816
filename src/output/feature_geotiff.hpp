// The feature class raster as a GeoTIFF (--raster).
#pragma once

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "model/basin.hpp"
#include "output/output_opener.hpp"
#include "support/tuning.hpp"
#include "support/workers.hpp"

namespace sinkmark {

// Whether a name ends in .tif or .tiff, in any case, as a GeoTIFF's does.
bool is_geotiff_name(std::string_view name);

// The GeoTIFF being written on a thread of its own, while the other outputs
// are written, into the output's temporary file (or memory). A stop of the
// writing is thrown by finish(); destroyed first, the writing is abandoned.
class FeatureGeoTiffWriting {
 public:
  // Starts the writing; where no thread can be started, writes at once.
  FeatureGeoTiffWriting(const GridHeader& header, const BasinGrids& grids,
                        const std::optional<std::string>& coordinate_system, Output& output,
                        const std::string& name, const Tuning& tuning);
  ~FeatureGeoTiffWriting();
  FeatureGeoTiffWriting(const FeatureGeoTiffWriting&) = delete;
  FeatureGeoTiffWriting& operator=(const FeatureGeoTiffWriting&) = delete;
  // Waits for the GeoTIFF to be complete; the caller then commits the output.
  void finish();

 private:
  std::stop_source abandon_;
  std::exception_ptr failure_;
  WorkerThread thread_;
};

// Writes the feature class of every cell to the output as a GeoTIFF: one
// Byte band, DEFLATE, in tiles, the grid's georeferencing and coordinate
// system (WKT, when the grid has one), a colour table and no no-data value.
// Written tile row by tile row, in order, unless abandoned is requested
// first; the caller commits the output.
void write_feature_geotiff(const GridHeader& header, const BasinGrids& grids,
                           const std::optional<std::string>& coordinate_system, Output& output,
                           const std::string& name, const Tuning& tuning,
                           std::stop_token abandoned = {});

}  // namespace sinkmark
