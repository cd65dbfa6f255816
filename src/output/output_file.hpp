// Writing of the output files: each appears only complete, or not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/output_opener.hpp"
#include "support/file_identity.hpp"
#include "support/messages.hpp"

namespace sinkmark {

// An output file. A regular file (or a new one) is written to a temporary file
// in its directory and put in its place when complete: renamed onto it, or,
// where its name has other hard links or the rename is refused although the
// file is writable, copied into it. The temporary file has no name where the
// file system allows (O_TMPFILE) until it replaces the earlier file; elsewhere
// it is .sinkmark-XXXXXX. A name that leads to a descriptor the process holds
// (/dev/stdout, /dev/fd/N) or to a device is written to directly; so is a named
// pipe, opened when the first bytes go out, so that its reader may come late.
// Destroyed before it is in place, it removes its temporary file and leaves an
// earlier file untouched; so does a signal (see signal_cleanup.hpp).
// A writer that must open the file by path itself (a library) writes to
// temporary_path() and then calls commit().
class OutputFile final : public Output {
 public:
  // Opens the output; one that cannot be created stops the run.
  explicit OutputFile(const std::string& name, Placement placement = Placement::at_commit);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends the bytes, through a buffer of WRITE_BUFFER_BYTES, or at once from
  // an eighth of that on; a failed write stops the run.
  void write(std::string_view bytes) override;
  // Whether what is written appears only when the output is put in place, as
  // for every output but one written directly.
  bool appears_at_commit() const override { return method_ != Method::direct; }
  // A path of the temporary file, named from now on, valid until the file is
  // in place; empty for an output written directly.
  const std::string& temporary_path() override;
  // Writes out what is buffered and syncs it to the disk; puts the file in
  // place unless it is placed together with others. Any failure stops the run.
  void commit() override;

  friend void place_together(const std::vector<OutputFile*>& outputs);

 private:
  enum class Method { rename, copy, direct };

  void open_direct(int descriptor);
  void open_temporary(const struct stat* earlier);
  bool open_unnamed_temporary();
  void open_named_temporary();
  void name_temporary();
  void flush();
  void write_out(const char* data, std::size_t size);
  void finish();
  void name_for_placing();
  void place();
  void reserve_target();
  void copy_into_place();
  void sync_directory();
  void drop_temporary();
  [[noreturn]] void fail_write(const char* doing) const;

  std::string name_;
  Placement placement_;
  FilePlace place_;
  Method method_ = Method::rename;
  Descriptor file_;
  // A named pipe not yet opened: opening it waits for its reader.
  bool waits_for_reader_ = false;
  // The temporary file's name in the directory; empty while it has none.
  std::string temporary_;
  std::string temporary_path_;
  int temporary_slot_ = -1;
  // A library wrote the temporary file by its path, and may have made it anew.
  bool written_by_path_ = false;
  // The file copied into, and the directory synced once the file is in place.
  Descriptor target_;
  Descriptor directory_;
  std::vector<char> buffer_;
  bool finished_ = false;
  bool placed_ = false;
  bool placing_started_ = false;
};

// Commits each output, and then puts them in place in their order, with the
// cleanup signals blocked until the last is in place: a failure before the first
// leaves every earlier file as it was.
void place_together(const std::vector<OutputFile*>& outputs);

// The system calls that sync an output's data to the disk and rename its
// temporary file into place (fsync, renameat); a test puts in its own to see
// their order.
struct PlacingCalls {
  int (*sync)(int descriptor);
  int (*rename)(int from_directory, const char* from, int to_directory, const char* to);
};
// Makes every output use the calls; returns those used until now.
PlacingCalls use_placing_calls(PlacingCalls calls);

}  // namespace sinkmark
