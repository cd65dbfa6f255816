// Runs the built tool in a working directory and collects what a user sees.
#pragma once

#include <cstddef>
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

// Runs the tool; a non-zero address space limit (bytes) caps the memory it can obtain.
RunResult run_tool(const std::filesystem::path& workdir, const std::vector<std::string>& args,
                   std::size_t address_space_limit = 0);

}  // namespace sinkmark::testing
