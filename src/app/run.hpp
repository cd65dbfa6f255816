// The run sequence after the command line.
#pragma once

#include <cstdio>

#include "input/inputs.hpp"
#include "output/output_opener.hpp"
#include "support/run_args.hpp"

namespace sinkmark {

// Runs every phase after the command line, in order.
// Outputs are made by output_opener.
void run_phases(const RunArgs& args, const Inputs& inputs, const OutputOpener& output_opener,
                std::FILE* log);

}  // namespace sinkmark
