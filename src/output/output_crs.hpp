// The grid's coordinate reference system as the sinks and the GeoTIFF carry it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "gdal/gdal_module.hpp"

namespace sinkmark {

// The CRS of the grid's projection text, read by GDAL's module (see
// GdalModule::read_crs), once for every output that carries one. Text that
// GDAL cannot read as a CRS gives none, with a notice on the log naming the
// projection file and the outputs written without one; no text loads no module.
std::optional<CrsDefinition> output_crs(const std::string& projection_name,
                                        const std::optional<std::string>& projection_text,
                                        std::string_view outputs_without, std::FILE* log);

}  // namespace sinkmark
