// The sinks as a CSV table.
#pragma once

#include <string>
#include <vector>

#include "model/sink_points.hpp"

namespace sinkmark {

// The bytes of the sinks as a CSV table: a header line, then a row per point.
std::string sinks_csv(const std::vector<SinkPoint>& points, const GridHeader& grid);

}  // namespace sinkmark
