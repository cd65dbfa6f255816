// The sinks as a vector layer written by GDAL: a GeoPackage, GeoJSON,
// FlatGeobuf or a shapefile.
#pragma once

#include <ogr_spatialref.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/basin.hpp"
#include "model/sink_points.hpp"
#include "output/sinks_format.hpp"

namespace sinkmark {

// What a vector layer of the sinks is written with: its CRS, if any, and the
// time it records as its change (SOURCE_DATE_EPOCH), the clock's without one.
struct SinksLayerSettings {
  std::optional<OGRSpatialReference> crs;
  std::optional<std::int64_t> date;
};

// The bytes of every file of the layer "sinks" in a vector format, by the
// extension of each in lower case (".shp", ".dbf", ...). One point per sink,
// its feature id the segment id where the format keeps one, a sink on a cell
// without data with a null elevation. GDAL writes them in memory; a failure
// stops the run with the sinks file's name.
std::map<std::string, std::string> sinks_vector_files(const std::string& name, SinksFormat format,
                                                      const std::vector<SinkPoint>& points,
                                                      const GridHeader& grid,
                                                      const SinksLayerSettings& settings);

}  // namespace sinkmark
