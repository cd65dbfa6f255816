// The GeoTIFF's QGIS style: the classes' names and colours, marked as the tool's own.
#include "output/geotiff_style.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "model/feature_classes.hpp"
#include "support/messages.hpp"

namespace sinkmark {

namespace {

// The first two lines of every style file the tool writes, by which a later run
// knows the file for its own.
constexpr std::string_view MARK =
    "<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n"
    "<!-- sinkmark: the feature classes -->\n";

std::string hex_colour(const std::array<std::uint8_t, 3>& rgb) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text.data();
}

}  // namespace

std::string geotiff_style_name(const std::string& geotiff) {
  return std::filesystem::path(geotiff).replace_extension(".qml").string();
}

std::string geotiff_style() {
  std::string style(MARK);
  style +=
      "<qgis version=\"3.22.0\" styleCategories=\"Symbology\">\n"
      "  <pipe>\n"
      "    <rasterrenderer type=\"paletted\" band=\"1\" opacity=\"1\" alphaBand=\"-1\">\n"
      "      <colorPalette>\n";
  for (const ClassLook& look : CLASS_LOOKS) {
    style += "        <paletteEntry value=\"" + std::to_string(look.code) + "\" color=\"" +
             hex_colour(look.colour) + "\" alpha=\"255\" label=\"" + look.name + "\"/>\n";
  }
  style +=
      "      </colorPalette>\n"
      "    </rasterrenderer>\n"
      "  </pipe>\n"
      "</qgis>\n";
  return style;
}

bool foreign_style_there(const std::string& name) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(name, error))) return false;
  std::ifstream file(name, std::ios::binary);
  std::string start(MARK.size(), '\0');
  file.read(start.data(), static_cast<std::streamsize>(start.size()));
  return !file || start != MARK;
}

void write_geotiff_style(Output* style, const std::string& left_as_it_was, std::FILE* log) {
  if (style) style->write(geotiff_style());
  if (!left_as_it_was.empty()) write_text(log, style_left_as_it_was(left_as_it_was));
}

}  // namespace sinkmark
