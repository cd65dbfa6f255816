// The feature class GeoTIFF written through GDAL.
#pragma once

#include <stop_token>
#include <string>

#include "gdal/gdal_module.hpp"

namespace sinkmark {

// Writes the GeoTIFF as GdalModule::write_feature_geotiff says.
std::string write_geotiff(const FeatureGeoTiff& geotiff, std::stop_token abandoned);

}  // namespace sinkmark
