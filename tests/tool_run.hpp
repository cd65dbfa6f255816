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

// The threads and chunk size a run is given through its environment; a null
// setting is left to the tool.
struct ToolTuning {
  const char* name;
  const char* threads;
  const char* chunk_bytes;
};
// The tool's own choice, one thread, and several threads with chunks so small
// that their boundaries fall inside values, line ends and the header.
inline const std::vector<ToolTuning> TOOL_TUNINGS = {
    {"the tool's threads", nullptr, nullptr},
    {"one thread", "1", nullptr},
    {"four threads and 3-byte chunks", "4", "3"},
};

// Runs the tool; a non-zero address space limit (bytes) caps the memory it can obtain.
RunResult run_tool(const std::filesystem::path& workdir, const std::vector<std::string>& args,
                   std::size_t address_space_limit = 0,
                   const ToolTuning& tuning = TOOL_TUNINGS.front());

// The address space that the tool takes to start (its libraries mapped), to
// the MiB, found with --version; a limit for a run adds it to what the run needs.
std::size_t startup_address_space();

}  // namespace sinkmark::testing
