// The elevation grid's header.
#pragma once

#include <cstdio>
#include <string>

#include "input/inputs.hpp"
#include "input/text_reader.hpp"
#include "model/basin.hpp"

namespace sinkmark {

// The outputs a run asks for that place the cells in the grid's coordinates;
// they need a cellsize above 0, where the other outputs echo any.
struct GeoreferencedOutputs {
  bool sinks = false;
  bool geotiff = false;
};

// Opens the elevation grid and reads its header; the reader is left before the
// first value. A cellsize of 0 or below stops the run when an output needs one above.
TextReader read_grid_header(const Inputs& inputs, const std::string& dem, GridHeader& header,
                            std::FILE* log, GeoreferencedOutputs georeferenced = {});

}  // namespace sinkmark
