// The grid's coordinate reference system as the sinks files carry it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "gdal/gdal_module.hpp"

namespace sinkmark {

// The CRS of the grid's projection text, read by GDAL's module (see
// GdalModule::read_crs). Text that GDAL cannot read as a CRS gives none, with
// a notice on the log naming the projection file; no text loads no module.
std::optional<CrsDefinition> sinks_crs(const std::string& projection_name,
                                       const std::optional<std::string>& projection_text,
                                       std::FILE* log);

}  // namespace sinkmark
