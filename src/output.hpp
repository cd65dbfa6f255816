// Writing of the output files: each appears only complete, or not at all.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "basin.hpp"

namespace sinkmark {

// An output file written to a temporary file beside it and renamed into place
// when it is complete. A name that leads to an existing file that is not a
// regular file (a device, a pipe) is written to directly. Destroyed without
// commit(), it removes its temporary file and leaves an earlier file untouched.
class OutputFile {
 public:
  // Creates the file; one that cannot be created stops the run.
  explicit OutputFile(const std::string& name);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes);
  // Flushes, closes and renames into place; any failure stops the run.
  void commit();

 private:
  [[noreturn]] void fail_write(const char* doing);

  std::string name_;
  std::string temporary_;
  std::string target_;
  std::FILE* file_ = nullptr;
};

// Whether two names lead to one file, or, while neither exists, to one path.
bool names_same_file(const std::string& a, const std::string& b);

// Stops the run when an output would replace an input or the other output.
void refuse_replacing_inputs(const RunArgs& args, const std::string& raster);

}  // namespace sinkmark
