// Scratch directories and whole-file reads and writes for the tests.
#pragma once

#include <filesystem>
#include <string>

namespace sinkmark::testing {

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
// What a shell command writes to its standard output.
std::string output_of(const std::string& command);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace sinkmark::testing
