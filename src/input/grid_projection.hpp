// The elevation grid's projection file: found beside the grid and read once.
#pragma once

#include <optional>
#include <string>

namespace sinkmark {

// The projection file beside raster.dat, in the working directory.
inline constexpr const char* RASTER_PROJECTION_NAME = "raster.prj";

// The projection file of the elevation grid: its name, and its text when it exists.
struct GridProjection {
  std::string name;
  std::optional<std::string> text;
  // Whether raster.prj is to be written: the grid has a projection file, and
  // raster.prj is not that file already.
  bool writes_raster_projection = false;
};

// The grid's name with its extension replaced by .prj (or .prj appended to a
// name without one).
std::string projection_file_name(const std::string& dem);
// Reads the grid's projection file when there is one; one that cannot be read
// stops the run.
GridProjection read_grid_projection(const std::string& dem);

}  // namespace sinkmark
