// The elevation grid's header.
#pragma once

#include <cstdio>
#include <string>

#include "input/inputs.hpp"
#include "input/text_reader.hpp"
#include "model/basin.hpp"

namespace sinkmark {

// Opens the elevation grid and reads its header; the reader is left before the first value.
TextReader read_grid_header(const Inputs& inputs, const std::string& dem, GridHeader& header,
                            std::FILE* log);

}  // namespace sinkmark
