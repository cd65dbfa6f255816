// The QGIS style file beside the feature class GeoTIFF, which names the
// classes in QGIS's legend.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "output/output_opener.hpp"

namespace sinkmark {

// The style file of a GeoTIFF: its name with the extension replaced by .qml,
// where QGIS looks for a layer's default style.
std::string geotiff_style_name(const std::string& geotiff);
// The style: a paletted renderer of the five classes, each with its name and colour.
std::string geotiff_style();
// Whether a file of the style's name is there that this tool did not write,
// which is then left as it is.
bool foreign_style_there(const std::string& name);
// Writes the style to its output, or, where a style of another's was left,
// says so on the log.
void write_geotiff_style(Output* style, const std::string& left_as_it_was, std::FILE* log);

}  // namespace sinkmark
