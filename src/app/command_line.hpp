// The command line: the six arguments and the options.
#pragma once

#include "support/run_args.hpp"

namespace sinkmark {

// Checks the command line; a wrong one, --help and --version end the run.
RunArgs parse_command_line(int argc, const char* const* argv);

}  // namespace sinkmark
