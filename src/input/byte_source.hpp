// Where the readers get their bytes: an input file, or bytes in memory, so
// that tests and fuzz targets drive every reader without touching the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace sinkmark {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to size bytes into the buffer; 0 at the end. A failed read stops the run.
  virtual std::size_t read(char* into, std::size_t size) = 0;
  // Whether read_ahead() can be used: the bytes of a regular file or of memory
  // can be read at any offset (pread), those of a pipe only in order.
  virtual bool reads_ahead() const { return false; }
  // Reads up to size bytes from the offset that lies ahead bytes past the next
  // byte read() gives, without moving on; fewer only at the end. Safe on
  // several threads at once. A source that does not read ahead has nothing there.
  virtual std::size_t read_ahead(std::uint64_t ahead, char* into, std::size_t size) const;
  // Whether a regular file's size or modification time differ from those at
  // its opening; false for any other source.
  virtual bool changed_since_opened() const { return false; }
};

// Opens an input by its name; one that cannot be opened stops the run with the
// open failure.
class SourceOpener {
 public:
  virtual ~SourceOpener() = default;
  virtual std::unique_ptr<ByteSource> open(const std::string& name) const = 0;
  // Whether the name is an input there whole, a regular file or bytes in
  // memory, which can be read at any time: not a pipe or device, whose opening
  // or reading may wait for another program.
  virtual bool is_regular_file(const std::string& name) const = 0;
  // Whether the names are those of files on disk, which a library may open itself.
  virtual bool opens_files() const { return false; }
};

// Inputs are the files of those names; a directory cannot be opened.
class FileOpener : public SourceOpener {
 public:
  std::unique_ptr<ByteSource> open(const std::string& name) const override;
  bool is_regular_file(const std::string& name) const override;
  bool opens_files() const override { return true; }
};

// Inputs are held in memory by name; a name that it does not hold cannot be opened.
class MemoryOpener : public SourceOpener {
 public:
  void add(const std::string& name, std::string bytes) { files_[name] = std::move(bytes); }
  std::unique_ptr<ByteSource> open(const std::string& name) const override;
  bool is_regular_file(const std::string& name) const override { return files_.contains(name); }

 private:
  std::map<std::string, std::string> files_;
};

// The inputs of another opener, to be read in turn only, as a pipe's are: so
// that tests and fuzz targets read a file both ways.
class InTurnOpener : public SourceOpener {
 public:
  explicit InTurnOpener(const SourceOpener& opener) : opener_(opener) {}
  std::unique_ptr<ByteSource> open(const std::string& name) const override;
  bool is_regular_file(const std::string&) const override { return false; }

 private:
  const SourceOpener& opener_;
};

// The bytes of a view, which must outlive the source.
std::unique_ptr<ByteSource> memory_source(std::string_view bytes);

}  // namespace sinkmark
