// The tagged road map and the raster, made together where no one can tell.
#pragma once

#include <cstdio>
#include <functional>

#include "input/inputs.hpp"
#include "model/basin.hpp"
#include "output/output_opener.hpp"
#include "support/run_args.hpp"

namespace sinkmark {

// Writes the tagged road map and then the raster to their outputs, as if one
// after the other, and commits them. lap(phase) is called as each is committed.
void write_tagged_road_map_and_raster(const Inputs& inputs, const RoadMapInput& roads,
                                      const std::string& tagged_name, const GridHeader& header,
                                      const BasinGrids& grids, SegmentTable& segments,
                                      Output& tagged_output, Output& raster, std::FILE* log,
                                      const std::function<void(const char*)>& lap);

}  // namespace sinkmark
