// Writing of the output files: each appears only complete, or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/basin.hpp"
#include "support/file_identity.hpp"
#include "support/messages.hpp"

namespace sinkmark {

// An output file. A regular file (or a new one) is written to a temporary file
// in its directory and put in its place when complete: renamed onto it, or,
// where its name has other hard links or the rename is refused although the
// file is writable, copied into it. A name that leads to a descriptor the process
// holds (/dev/stdout, /dev/fd/N) or to a device or pipe is written to directly.
// Destroyed without commit(), it removes its temporary file and leaves an
// earlier file untouched; so does a signal (see temporaries.hpp).
// A writer that must open the file by path itself (a library) writes to
// temporary_path() and then calls commit(), which places that file.
class OutputFile {
 public:
  // Opens the output; one that cannot be created stops the run.
  explicit OutputFile(const std::string& name);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes);
  // Whether what is written appears only at commit(), as for every output
  // but one written directly.
  bool appears_at_commit() const { return placing_ != Placing::direct; }
  // The file system that the temporary file lies on, and the bytes free there
  // for a user without privileges; none for an output written directly.
  struct Room {
    std::uint64_t device = 0;
    std::uint64_t free = 0;
  };
  std::optional<Room> room() const;
  // The temporary file's path, valid until commit(); empty for an output
  // written directly.
  const std::string& temporary_path() const { return temporary_path_; }
  // Writes out what is buffered and puts the file in place; any failure stops the run.
  void commit();

 private:
  enum class Placing { rename, copy, direct };

  void open_direct(int descriptor);
  void open_temporary(const struct stat* earlier);
  void flush();
  void copy_into_place();
  void drop_temporary();
  [[noreturn]] void fail_write(const char* doing) const;

  std::string name_;
  FilePlace place_;
  Placing placing_ = Placing::rename;
  Descriptor file_;
  std::string temporary_;
  std::string temporary_path_;
  int temporary_slot_ = -1;
  std::vector<char> buffer_;
  bool placing_started_ = false;
};

}  // namespace sinkmark
