// A projection file's text read as a CRS, with its authority code.
#pragma once

#include <optional>
#include <string_view>

#include "gdal/gdal_module.hpp"

namespace sinkmark {

// The CRS of the text, as GdalModule::read_crs says.
std::optional<CrsDefinition> read_crs_definition(std::string_view projection);

}  // namespace sinkmark
