// The output writer and the check that no output replaces an input.
#include "output/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "output/signal_cleanup.hpp"

namespace sinkmark {

namespace {

constexpr std::size_t WRITE_BUFFER = std::size_t{1} << 20;
constexpr mode_t NEW_FILE_MODE = 0666;
// A fixed, short name: any output name the file system accepts has room beside it.
constexpr std::string_view TEMPORARY_PREFIX = ".sinkmark-";
constexpr int TEMPORARY_LETTERS = 6;
constexpr int NAME_ATTEMPTS = 100;

mode_t creation_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return NEW_FILE_MODE & ~mask;
}

std::string temporary_name() {
  static constexpr std::string_view LETTERS =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, LETTERS.size() - 1);
  std::string name(TEMPORARY_PREFIX);
  for (int i = 0; i < TEMPORARY_LETTERS; ++i) name += LETTERS[pick(random)];
  return name;
}

bool write_all(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool writable(const FilePlace& place) {
  return faccessat(place.directory.get(), place.last.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

OutputFile::OutputFile(const std::string& name) : name_(name) {
  buffer_.reserve(WRITE_BUFFER);
  if (!find_place(name, place_)) throw open_failure(name);
  if (place_.open_descriptor >= 0) {
    open_direct(place_.open_descriptor);
    return;
  }
  struct stat earlier {};
  const bool exists = fstatat(place_.directory.get(), place_.last.c_str(), &earlier, 0) == 0;
  if (exists && !S_ISREG(earlier.st_mode)) {
    const Descriptor device(
        openat(place_.directory.get(), place_.last.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!device.valid()) throw open_failure(name);
    open_direct(device.get());
    return;
  }
  if (exists && !writable(place_)) throw open_failure(name);
  open_temporary(exists ? &earlier : nullptr);
}

OutputFile::~OutputFile() {
  file_.close();
  drop_temporary();
}

// Writes through a copy of the descriptor: the file behind it is neither
// replaced nor truncated, and what the descriptor's other users wrote stays.
void OutputFile::open_direct(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) throw open_failure(name_);
  file_ = Descriptor(fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
  if (!file_.valid()) throw open_failure(name_);
  placing_ = Placing::direct;
}

void OutputFile::open_temporary(const struct stat* earlier) {
  const int directory = place_.directory.get();
  for (int attempt = 0; attempt < NAME_ATTEMPTS && !file_.valid(); ++attempt) {
    const std::string candidate = temporary_name();
    const CleanupSignalsBlocked blocked;
    const int descriptor =
        openat(directory, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0 && errno != EEXIST) break;
    if (descriptor < 0) continue;
    file_ = Descriptor(descriptor);
    temporary_ = candidate;
    temporary_slot_ = record_temporary(directory, candidate.c_str());
  }
  if (!file_.valid()) throw open_failure(name_);
  temporary_path_ = "/proc/self/fd/" + std::to_string(directory) + "/" + temporary_;
  if (earlier == nullptr) {
    fchmod(file_.get(), creation_mode());
    return;
  }
  if (fchown(file_.get(), earlier->st_uid, earlier->st_gid) != 0) {
    // Only root may give a file away; anyone else's replaced file becomes theirs.
  }
  fchmod(file_.get(), earlier->st_mode & 07777);
  if (earlier->st_nlink > 1) placing_ = Placing::copy;
}

std::optional<OutputFile::Room> OutputFile::room() const {
  struct statvfs disk {};
  struct stat status {};
  if (placing_ == Placing::direct || fstatvfs(file_.get(), &disk) != 0 ||
      fstat(file_.get(), &status) != 0) {
    return std::nullopt;
  }
  return Room{static_cast<std::uint64_t>(status.st_dev),
              static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize};
}

void OutputFile::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > WRITE_BUFFER) flush();
  if (bytes.size() >= WRITE_BUFFER) {
    if (!write_all(file_.get(), bytes.data(), bytes.size())) fail_write("write");
    return;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void OutputFile::flush() {
  if (!write_all(file_.get(), buffer_.data(), buffer_.size())) fail_write("write");
  buffer_.clear();
}

void OutputFile::commit() {
  flush();
  if (file_.close() != 0) fail_write("write");
  if (placing_ == Placing::direct) return;
  const int directory = place_.directory.get();
  if (placing_ == Placing::rename) {
    if (renameat(directory, temporary_.c_str(), directory, place_.last.c_str()) == 0) {
      forget_temporary(std::exchange(temporary_slot_, -1));
      temporary_.clear();
      temporary_path_.clear();
      return;
    }
    // A file of another owner in a sticky directory, or one mounted on its
    // name, cannot be replaced, but may still be written.
    const int refusal = errno;
    if ((refusal != EPERM && refusal != EBUSY) || !writable(place_)) {
      errno = refusal;
      fail_write("replace");
    }
  }
  copy_into_place();
}

// Copies the complete temporary file over the file in place, so that every
// name of that file sees the new content.
void OutputFile::copy_into_place() {
  const int directory = place_.directory.get();
  const Descriptor source(openat(directory, temporary_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid()) fail_write("replace");
  Descriptor target(openat(directory, place_.last.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!target.valid()) fail_write("replace");
  placing_started_ = true;
  buffer_.resize(WRITE_BUFFER);
  off_t size = 0;
  for (;;) {
    const ssize_t got = read(source.get(), buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail_write("read back");
    if (got == 0) break;
    if (!write_all(target.get(), buffer_.data(), static_cast<std::size_t>(got))) {
      fail_write("write");
    }
    size += got;
  }
  if (ftruncate(target.get(), size) != 0 || target.close() != 0) fail_write("write");
  drop_temporary();
}

void OutputFile::drop_temporary() {
  if (temporary_.empty()) return;
  unlinkat(place_.directory.get(), temporary_.c_str(), 0);
  forget_temporary(std::exchange(temporary_slot_, -1));
  temporary_.clear();
  temporary_path_.clear();
}

void OutputFile::fail_write(const char* doing) const {
  std::string what = std::string("cannot ") + doing + " the file: " + std::strerror(errno);
  if (placing_started_) {
    what += "; the file is left incomplete";
  } else if (placing_ != Placing::direct) {
    what += "; an earlier file of that name is left as it was";
  }
  throw data_failure(name_, what);
}

}  // namespace sinkmark
