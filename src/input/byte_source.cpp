// Input files and bytes in memory as sources of the readers.
#include "input/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/messages.hpp"

namespace sinkmark {

namespace {

class FileSource : public ByteSource {
 public:
  // Takes over the descriptor, which the destructor closes. The status is the state at opening
  // that changed_since_opened() compares with.
  FileSource(int descriptor, std::string name, bool regular, const struct stat& opened)
      : descriptor_(descriptor), name_(std::move(name)), regular_(regular), opened_(opened) {}
  ~FileSource() override { close(descriptor_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::size_t read(char* into, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(descriptor_, into, size);
      if (got >= 0) {
        position_ += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
      }
      // A read interrupted by a signal before it gave any bytes is tried again; any other error
      // stops the run.
      if (errno != EINTR) fail_read();
    }
  }

  bool reads_ahead() const override { return regular_; }

  bool changed_since_opened() const override {
    // The status comes from the open descriptor, not the name, so another file renamed into place
    // is not seen as a change. A status that cannot be had counts as unchanged.
    struct stat now {};
    if (!regular_ || fstat(descriptor_, &now) != 0) return false;
    return now.st_size != opened_.st_size || now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec;
  }

  // pread leaves the descriptor's own offset alone, so read() goes on where it was. With 100 bytes
  // already read and ahead 50, the first pread starts at 150; if it gives 20 bytes, the next
  // starts at 170. read() moves position_ without a lock, so it must not run at the same time.
  std::size_t read_ahead(std::uint64_t ahead, char* into, std::size_t size) const override {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t part =
          pread(descriptor_, into + got, size - got, static_cast<off_t>(position_ + ahead + got));
      if (part == 0) break;
      if (part > 0) {
        got += static_cast<std::size_t>(part);
      } else if (errno != EINTR) {
        fail_read();
      }
    }
    return got;
  }

 private:
  [[noreturn]] void fail_read() const { throw read_failure(name_, errno); }

  int descriptor_;
  std::string name_;
  bool regular_;
  struct stat opened_;
  // Bytes that read() has given; the file is opened at its start.
  std::uint64_t position_ = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : rest_(bytes) {}
  std::size_t read(char* into, std::size_t size) override {
    const std::size_t count = std::min(size, rest_.size());
    std::copy_n(rest_.data(), count, into);
    // The view shrinks from the front, so once it is empty count is 0, which tells the reader the
    // end.
    rest_.remove_prefix(count);
    return count;
  }
  bool reads_ahead() const override { return true; }
  std::size_t read_ahead(std::uint64_t ahead, char* into, std::size_t size) const override {
    // substr throws for an offset past the end, so that case is answered first. With 10 bytes
    // left, ahead 8 and size 5 give the last 2.
    if (ahead >= rest_.size()) return 0;
    const std::string_view there = rest_.substr(static_cast<std::size_t>(ahead), size);
    std::copy(there.begin(), there.end(), into);
    return there.size();
  }

 private:
  std::string_view rest_;
};

// Another source's bytes, in turn only.
class InTurnSource : public ByteSource {
 public:
  explicit InTurnSource(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}
  std::size_t read(char* into, std::size_t size) override { return source_->read(into, size); }
  // Reading ahead is not passed on: the base class answers false and 0 even where the wrapped
  // source could do it.
  bool changed_since_opened() const override { return source_->changed_since_opened(); }

 private:
  std::unique_ptr<ByteSource> source_;
};

}  // namespace

std::unique_ptr<ByteSource> InTurnOpener::open(const std::string& name) const {
  return std::make_unique<InTurnSource>(opener_.open(name));
}

std::unique_ptr<ByteSource> FileOpener::open(const std::string& name) const {
  const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw open_failure(name);
  struct stat status {};
  // Without a status the file is taken as not regular, so it is read in order only and never
  // reported as changed.
  const bool known = fstat(descriptor, &status) == 0;
  // Opening a directory read-only succeeds, so it is refused here and not at the first read. No
  // FileSource owns the descriptor yet, hence the explicit close.
  if (known && S_ISDIR(status.st_mode)) {
    close(descriptor);
    throw open_failure(name, EISDIR);
  }
  return std::make_unique<FileSource>(descriptor, name, known && S_ISREG(status.st_mode), status);
}

bool FileOpener::is_regular_file(const std::string& name) const {
  struct stat status {};
  return stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::size_t ByteSource::read_ahead(std::uint64_t, char*, std::size_t) const {
  return 0;
}

std::unique_ptr<ByteSource> MemoryOpener::open(const std::string& name) const {
  const auto file = files_.find(name);
  if (file == files_.end()) throw open_failure(name, ENOENT);
  // The source views the string kept in files_, so the opener must outlive it, and the same name
  // must not be added again meanwhile.
  return memory_source(file->second);
}

std::unique_ptr<ByteSource> memory_source(std::string_view bytes) {
  return std::make_unique<MemorySource>(bytes);
}

}  // namespace sinkmark
