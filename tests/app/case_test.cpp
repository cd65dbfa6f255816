// Runs the built tool on every case folder under cases/ and compares what a
// user sees: the exit status, both streams, and every file in the working
// directory afterwards.
//
// A case folder holds `args` (one argument per line), its input files, and
// `expected/` with `status`, `stdout` and `stderr` (a missing stream file means
// an empty stream) and `files/`, the files the run must leave besides its inputs
// (an input listed there must have that content afterwards). Every other input
// must be left exactly as it was, and no other file may appear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace sinkmark::testing {
namespace {

namespace fs = std::filesystem;

const fs::path CASES = SINKMARK_CASES;

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(CASES)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string unified_diff(const std::string& expected, const std::string& actual) {
  const ScratchDir dir;
  write_file(dir / "expected", expected);
  write_file(dir / "actual", actual);
  const std::string command =
      "diff -u " + (dir / "expected").string() + " " + (dir / "actual").string() + " | head -40";
  return output_of(command);
}

void expect_same(const std::string& what, const std::string& expected, const std::string& actual) {
  if (expected != actual) ADD_FAILURE() << what << " differs:\n" << unified_diff(expected, actual);
}

std::string expected_text(const fs::path& file) {
  return fs::exists(file) ? read_file(file) : "";
}

class CaseTest : public ::testing::TestWithParam<std::string> {};

void run_case(const fs::path& folder, const ToolTuning& tuning) {
  const fs::path expected = folder / "expected";
  const ScratchDir workdir;
  copy_case_inputs(folder, workdir.path());
  std::map<std::string, std::string> files_after = files_below(workdir.path());
  for (const auto& [name, bytes] : files_below(expected / "files")) files_after[name] = bytes;

  const RunResult result = run_tool(workdir.path(), case_args(folder), 0, tuning);

  EXPECT_EQ(std::stoi(read_file(expected / "status")), result.status);
  expect_same("standard output", expected_text(expected / "stdout"), result.out);
  expect_same("standard error", expected_text(expected / "stderr"), result.err);
  const std::map<std::string, std::string> files = files_below(workdir.path());
  for (const auto& [name, bytes] : files_after) {
    const auto found = files.find(name);
    if (found == files.end()) {
      ADD_FAILURE() << "missing file " << name;
    } else {
      expect_same("file " + name, bytes, found->second);
    }
  }
  for (const auto& [name, bytes] : files) {
    if (!files_after.contains(name)) ADD_FAILURE() << "unexpected file " << name;
  }
}

// Every case gives the same outcome whatever the threads and chunks.
TEST_P(CaseTest, MatchesExpectedOutcome) {
  for (const ToolTuning& tuning : TOOL_TUNINGS) {
    SCOPED_TRACE(tuning.name);
    run_case(CASES / GetParam(), tuning);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseTest, ::testing::ValuesIn(case_names()), [](const auto& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

}  // namespace
}  // namespace sinkmark::testing
