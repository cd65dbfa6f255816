// Runs the built tool in a working directory and collects what a user sees.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sinkmark::testing {

// The exit status (128 + signal for a killed run) and both streams.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

RunResult run_tool(const std::filesystem::path& workdir, const std::vector<std::string>& args);

}  // namespace sinkmark::testing
