// The run sequence after the command line.
#pragma once

#include <cstdio>

#include "input/inputs.hpp"
#include "support/run_args.hpp"

namespace sinkmark {

// Runs every phase after the command line, in order.
void run_phases(const RunArgs& args, const Inputs& inputs, std::FILE* log);

}  // namespace sinkmark
