// The elevation grid's projection file: found beside the grid and read once.
#pragma once

#include <optional>
#include <string>

namespace sinkmark {

// The projection file beside raster.dat, in the working directory.
inline constexpr const char* RASTER_PROJECTION_NAME = "raster.prj";

// The coordinate system of the elevation grid: its projection file's name and
// text when it has one, or a raster's own coordinate system as WKT, without a name.
struct GridProjection {
  std::string name;
  std::optional<std::string> text;
  // A raster's coordinate system as WKT 2, for the outputs other than
  // raster.prj; none for a projection file, whose text serves them.
  std::optional<std::string> wkt;
  // The definition for the outputs other than raster.prj.
  const std::optional<std::string>& definition() const { return wkt ? wkt : text; }
  // Whether raster.prj is to be written: the grid has a projection file, and
  // raster.prj is not that file already.
  bool writes_raster_projection = false;
};

// The grid's projection file: its name with the extension replaced by .prj
// (or .prj appended to a name without one), or by .PRJ when only that is a
// file; none when neither is.
std::optional<std::string> find_projection_file(const std::string& dem);
// Reads the grid's projection file when there is one; one that cannot be read
// stops the run.
GridProjection read_grid_projection(const std::string& dem);

}  // namespace sinkmark
