// The sinks as a vector layer written by GDAL: a GeoPackage, GeoJSON,
// FlatGeobuf or a shapefile.
#pragma once

#include <map>
#include <string>

#include "gdal/gdal_module.hpp"

namespace sinkmark {

// The bytes of every file of the layer, as GdalModule::sinks_layer_files
// says: one point per sink, its feature id the segment id where the format
// keeps one, a sink on a cell without data with a null elevation. GDAL writes
// them in memory.
std::map<std::string, std::string> write_sinks_layer(const SinksLayer& layer);

}  // namespace sinkmark
