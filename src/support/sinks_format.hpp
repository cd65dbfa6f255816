// The formats of the sinks file, named by its extension.
#pragma once

#include <optional>
#include <string_view>

namespace sinkmark {

enum class SinksFormat { csv, gpkg, geojson, fgb, shp };

// The extensions of the formats, as a usage message lists them.
inline constexpr const char* SINKS_EXTENSIONS = ".csv, .gpkg, .geojson, .fgb or .shp";

// The format that a sinks file's extension names (in any case), if any.
std::optional<SinksFormat> sinks_format(std::string_view name);
// Whether NAME, of the format its extension names, has a name before the extension.
bool has_base_name(std::string_view name, SinksFormat format);
// Whether GDAL reopens NAME with its extension in the case given: a shapefile
// only by .shp or .SHP, as its sidecars are found by those.
bool reopens_in_its_case(std::string_view name, SinksFormat format);
// The extension of a format, in lower case, with its dot.
std::string_view sinks_extension(SinksFormat format);

}  // namespace sinkmark
