// The sinks as a CSV table and the type file that GDAL reads beside it.
#pragma once

#include <string>
#include <vector>

#include "model/sink_points.hpp"

namespace sinkmark {

// The bytes of the sinks as a CSV table (RFC 4180): a header line, then a row
// per point; a sink on a cell without data has an empty elevation.
std::string sinks_csv(const std::vector<SinkPoint>& points, const GridHeader& grid);
// The .csvt file: the type of each column of the table, in GDAL's words.
std::string sinks_csv_types();

}  // namespace sinkmark
