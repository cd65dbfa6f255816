// The command line: the six arguments and the options.
#pragma once

#include "support/run_args.hpp"

namespace sinkmark {

// What a command line asks for: a run, or a text about the tool.
enum class Request { run, help, version };

struct CommandLine {
  Request request = Request::run;
  // The arguments of a run.
  RunArgs args;
};

// Reads the command line; a wrong one stops the run as a usage error.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace sinkmark
