// Input files and bytes in memory as sources of the readers.
#include "byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "messages.hpp"

namespace sinkmark {

namespace {

// Supplies the readers with bytes from a file descriptor or from memory behind one read call. An
// opener turns a name into a source, and each read continues where the last one ended, returning 0
// once nothing is left. A name that cannot be opened stops the run at once; a later read error
// stops it with the file's name.
class FileSource : public ByteSource {
 public:
  FileSource(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}
  ~FileSource() override { close(descriptor_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::size_t read(char* into, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(descriptor_, into, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      // A signal that arrives before any byte is read is no failure, so the call is repeated.
      if (errno != EINTR) {
        throw data_failure(name_, std::string("cannot read the file: ") + std::strerror(errno));
      }
    }
  }

 private:
  int descriptor_;
  std::string name_;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : rest_(bytes) {}
  std::size_t read(char* into, std::size_t size) override {
    const std::size_t count = std::min(size, rest_.size());
    std::copy_n(rest_.data(), count, into);
    rest_.remove_prefix(count);
    return count;
  }

 private:
  // A view, not a copy: the bytes must outlive the source.
  std::string_view rest_;
};

}  // namespace

std::unique_ptr<ByteSource> FileOpener::open(const std::string& name) const {
  const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw open_failure(name);
  struct stat status {};
  // Opening a directory for reading succeeds, so it is refused here. No FileSource owns the
  // descriptor yet, hence the close by hand.
  if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(descriptor);
    throw open_failure(name);
  }
  return std::make_unique<FileSource>(descriptor, name);
}

std::unique_ptr<ByteSource> MemoryOpener::open(const std::string& name) const {
  const auto file = files_.find(name);
  if (file == files_.end()) throw open_failure(name);
  return memory_source(file->second);
}

std::unique_ptr<ByteSource> memory_source(std::string_view bytes) {
  return std::make_unique<MemorySource>(bytes);
}

}  // namespace sinkmark
