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
// The extension of a format, in lower case, with its dot.
std::string_view sinks_extension(SinksFormat format);

}  // namespace sinkmark
