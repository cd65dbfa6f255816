// The tagged road map and the raster, made together where no one can tell.
#pragma once

#include <cstdio>
#include <functional>

#include "input/grid_projection.hpp"
#include "input/inputs.hpp"
#include "model/basin.hpp"
#include "support/run_args.hpp"

namespace sinkmark {

// Writes the tagged road map and then the raster, as if one after the other.
// lap(phase) is called as each is in place.
void write_tagged_road_map_and_raster(const Inputs& inputs, const RunArgs& args,
                                      const GridProjection& projection, const GridHeader& header,
                                      const BasinGrids& grids, SegmentTable& segments,
                                      std::FILE* log, const std::function<void(const char*)>& lap);

}  // namespace sinkmark
