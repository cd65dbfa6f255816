// raster.prj: the grid's projection file, beside raster.dat.
#pragma once

#include <cstdio>
#include <optional>

#include "input/grid_projection.hpp"
#include "output/output_opener.hpp"

namespace sinkmark {

// Writes raster.prj from the grid's projection file to its output, created
// when the grid has one; without one, a raster.prj already there is left, with
// a notice on the log.
void write_raster_projection(const GridProjection& projection, Output* output, std::FILE* log);

}  // namespace sinkmark
