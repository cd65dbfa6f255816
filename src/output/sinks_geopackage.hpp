// The sinks as a GeoPackage.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/sink_points.hpp"

namespace sinkmark {

// The bytes of the sinks as a GeoPackage whose spatial reference is the grid's
// projection (WKT) when there is one. One that cannot be built stops the run
// with the file's name.
std::string sinks_geopackage(const std::string& name, const std::vector<SinkPoint>& points,
                             const GridHeader& grid, const std::optional<std::string>& projection);

}  // namespace sinkmark
