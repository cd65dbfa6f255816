// The outputs that place the result in the grid's coordinates: raster.prj, the
// grid's projection file beside raster.dat, and the sinks file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "basin.hpp"
#include "output.hpp"
#include "sink_points.hpp"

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
// Stops the run when an output would replace an input (the grid's projection
// file among them) or another output.
void refuse_replacing_inputs(const RunArgs& args, const GridProjection& projection);
// Writes raster.prj from the grid's projection file to its output, created
// when the grid has one; without one, a raster.prj already there is left, with
// a notice on the log.
void write_raster_projection(const GridProjection& projection, std::optional<OutputFile>& output,
                             std::FILE* log);
// Writes the sinks file, in the format that its name's extension names, to its output.
void write_sinks_file(OutputFile& output, const std::string& name,
                      const std::vector<SinkPoint>& points, const GridHeader& grid,
                      const std::optional<std::string>& projection);

}  // namespace sinkmark
