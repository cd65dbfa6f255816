// The output writer: temporary files, and putting them in place.
#include "output/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "output/signal_cleanup.hpp"
#include "support/tuning.hpp"

namespace sinkmark {

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;
// A fixed, short name: any output name the file system accepts has room beside it.
constexpr std::string_view TEMPORARY_PREFIX = ".sinkmark-";
constexpr int TEMPORARY_LETTERS = 6;
constexpr int NAME_ATTEMPTS = 100;

PlacingCalls placing_calls{::fsync, ::renameat};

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

// Tries fresh temporary names until make(name) succeeds, or fails for another
// reason than a name already taken; returns the name, or an empty one.
template <typename Make>
std::string first_free_name(Make make) {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    std::string candidate = temporary_name();
    if (make(candidate.c_str())) return candidate;
    if (errno != EEXIST) break;
  }
  return {};
}

std::string descriptor_path(int descriptor) {
  return "/proc/self/fd/" + std::to_string(descriptor);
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

// Syncs a file to the disk; a file system that cannot sync counts as synced.
bool sync(int descriptor) {
  return placing_calls.sync(descriptor) == 0 || errno == EINVAL || errno == ENOTSUP;
}

bool writable(const FilePlace& place) {
  return faccessat(place.directory.get(), place.last.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

OutputFile::OutputFile(const std::string& name, Placement placement)
    : name_(name), placement_(placement) {
  if (!find_place(name, place_)) throw open_failure(name);
  if (place_.open_descriptor >= 0) {
    open_direct(place_.open_descriptor);
    return;
  }
  struct stat earlier {};
  const bool exists = fstatat(place_.directory.get(), place_.last.c_str(), &earlier, 0) == 0;
  if (exists && !writable(place_)) throw open_failure(name);
  if (exists && S_ISFIFO(earlier.st_mode)) {
    method_ = Method::direct;
    waits_for_reader_ = true;
    return;
  }
  if (exists && !S_ISREG(earlier.st_mode)) {
    const Descriptor device(
        openat(place_.directory.get(), place_.last.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!device.valid()) throw open_failure(name);
    open_direct(device.get());
    return;
  }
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
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) throw open_failure(name_, EBADF);
  file_ = Descriptor(fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
  if (!file_.valid()) throw open_failure(name_);
  method_ = Method::direct;
}

void OutputFile::open_temporary(const struct stat* earlier) {
  if (!open_unnamed_temporary()) open_named_temporary();
  if (earlier == nullptr) {
    fchmod(file_.get(), creation_mode());
    return;
  }
  if (fchown(file_.get(), earlier->st_uid, earlier->st_gid) != 0) {
    // Only root may give a file away; anyone else's replaced file becomes theirs.
  }
  fchmod(file_.get(), earlier->st_mode & 07777);
  if (earlier->st_nlink > 1) method_ = Method::copy;
}

// A file without a name, where the file system makes one: nothing a signal
// does can leave it behind. It is named through its link under /proc.
bool OutputFile::open_unnamed_temporary() {
  Descriptor file(openat(place_.directory.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!file.valid() || access(descriptor_path(file.get()).c_str(), F_OK) != 0) return false;
  file_ = std::move(file);
  return true;
}

void OutputFile::open_named_temporary() {
  const int directory = place_.directory.get();
  const CleanupSignalsBlocked blocked;
  const std::string name = first_free_name([&](const char* candidate) {
    const int descriptor =
        openat(directory, candidate, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) return false;
    file_ = Descriptor(descriptor);
    return true;
  });
  if (name.empty()) throw open_failure(name_);
  temporary_ = name;
  temporary_slot_ = record_temporary(directory, name.c_str());
  temporary_path_ = "/proc/self/fd/" + std::to_string(directory) + "/" + temporary_;
}

// Gives the unnamed temporary file a name beside the file it is to replace.
void OutputFile::name_temporary() {
  const int directory = place_.directory.get();
  const std::string link = descriptor_path(file_.get());
  const CleanupSignalsBlocked blocked;
  const std::string name = first_free_name([&](const char* candidate) {
    return linkat(AT_FDCWD, link.c_str(), directory, candidate, AT_SYMLINK_FOLLOW) == 0;
  });
  if (name.empty()) fail_write(NAMING);
  temporary_ = name;
  temporary_slot_ = record_temporary(directory, name.c_str());
  temporary_path_ = "/proc/self/fd/" + std::to_string(directory) + "/" + temporary_;
}

const std::string& OutputFile::temporary_path() {
  if (method_ == Method::direct) return temporary_path_;
  if (temporary_.empty()) name_temporary();
  written_by_path_ = true;
  return temporary_path_;
}

void OutputFile::write(std::string_view bytes) {
  if (buffer_.capacity() == 0) buffer_.reserve(WRITE_BUFFER_BYTES);
  if (buffer_.size() + bytes.size() > WRITE_BUFFER_BYTES) flush();
  if (bytes.size() >= WRITE_BUFFER_BYTES / 8) {
    flush();
    write_out(bytes.data(), bytes.size());
    return;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void OutputFile::flush() {
  write_out(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void OutputFile::write_out(const char* data, std::size_t size) {
  if (waits_for_reader_) {
    waits_for_reader_ = false;
    file_ = Descriptor(
        openat(place_.directory.get(), place_.last.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!file_.valid()) throw open_failure(name_);
  }
  if (!write_all(file_.get(), data, size)) fail_write(WRITING);
}

void OutputFile::commit() {
  finish();
  if (placement_ == Placement::together) return;
  const CleanupSignalsBlocked blocked;
  name_for_placing();
  place();
  sync_directory();
}

void place_together(const std::vector<OutputFile*>& outputs) {
  for (OutputFile* output : outputs) output->finish();
  const CleanupSignalsBlocked blocked;
  for (OutputFile* output : outputs) output->name_for_placing();
  for (OutputFile* output : outputs) output->place();
  for (OutputFile* output : outputs) output->sync_directory();
}

// Does all that may fail before the file replaces the earlier one, but its
// naming: writes out and syncs its data, opens what the placing needs.
void OutputFile::finish() {
  if (finished_) return;
  flush();
  finished_ = true;
  if (method_ == Method::direct) {
    if (file_.close() != 0) fail_write(WRITING);
    return;
  }
  const int directory = place_.directory.get();
  if (written_by_path_) {
    file_ = Descriptor(openat(directory, temporary_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file_.valid()) fail_write(READING_BACK);
  }
  // The copy needs the buffer whole, and nothing may fail for want of memory once it has begun.
  buffer_.reserve(WRITE_BUFFER_BYTES);
  if (method_ == Method::copy) {
    target_ = Descriptor(openat(directory, place_.last.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!target_.valid()) fail_write(REPLACING);
    reserve_target();
    return;
  }
  if (!sync(file_.get())) fail_write(SYNCING);
  // A directory that cannot be read is not synced.
  directory_ = Descriptor(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// An unnamed temporary file gets its name only now, as it is about to be renamed.
void OutputFile::name_for_placing() {
  if (method_ == Method::rename && temporary_.empty()) name_temporary();
}

void OutputFile::place() {
  if (placed_ || method_ == Method::direct) return;
  placed_ = true;
  const int directory = place_.directory.get();
  if (method_ == Method::rename) {
    if (placing_calls.rename(directory, temporary_.c_str(), directory, place_.last.c_str()) == 0) {
      forget_temporary(std::exchange(temporary_slot_, -1));
      temporary_.clear();
      temporary_path_.clear();
      file_.close();
      return;
    }
    // A file of another owner in a sticky directory, or one mounted on its
    // name, cannot be replaced, but may still be written.
    const int refusal = errno;
    if ((refusal != EPERM && refusal != EBUSY) || !writable(place_)) {
      errno = refusal;
      fail_write(REPLACING);
    }
    target_ = Descriptor(openat(directory, place_.last.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!target_.valid()) fail_write(REPLACING);
    reserve_target();
    directory_.close();
  }
  copy_into_place();
}

// Reserves the disk space that the copy into the file in place needs, leaving
// its size and content as they are: a full disk then stops the run before the
// copy begins. A file system that cannot reserve space is copied into as it is.
void OutputFile::reserve_target() {
  struct stat written {};
  if (fstat(file_.get(), &written) != 0) fail_write(READING_BACK);
  if (written.st_size == 0) return;
  if (fallocate(target_.get(), FALLOC_FL_KEEP_SIZE, 0, written.st_size) == 0) return;
  if (errno == EOPNOTSUPP || errno == ENOSYS) return;
  fail_write(RESERVING);
}

// Copies the complete temporary file over the file in place, so that every
// name of that file sees the new content, and syncs it.
void OutputFile::copy_into_place() {
  placing_started_ = true;
  buffer_.resize(WRITE_BUFFER_BYTES);
  off_t size = 0;
  for (;;) {
    const ssize_t got = pread(file_.get(), buffer_.data(), buffer_.size(), size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail_write(READING_BACK);
    if (got == 0) break;
    if (!write_all(target_.get(), buffer_.data(), static_cast<std::size_t>(got))) {
      fail_write(WRITING);
    }
    size += got;
  }
  if (ftruncate(target_.get(), size) != 0 || !sync(target_.get()) || target_.close() != 0) {
    fail_write(WRITING);
  }
  file_.close();
  drop_temporary();
}

void OutputFile::sync_directory() {
  if (!directory_.valid()) return;
  if (!sync(directory_.get())) {
    throw directory_sync_failure(name_, errno);
  }
  directory_.close();
}

void OutputFile::drop_temporary() {
  if (temporary_.empty()) return;
  unlinkat(place_.directory.get(), temporary_.c_str(), 0);
  forget_temporary(std::exchange(temporary_slot_, -1));
  temporary_.clear();
  temporary_path_.clear();
}

PlacingCalls use_placing_calls(PlacingCalls calls) {
  return std::exchange(placing_calls, calls);
}

void OutputFile::fail_write(const char* doing) const {
  WriteLeaves leaves = WriteLeaves::unsaid;
  if (placing_started_) {
    leaves = WriteLeaves::incomplete_file;
  } else if (method_ != Method::direct) {
    leaves = WriteLeaves::earlier_file;
  }
  throw write_failure(name_, doing, errno, leaves);
}

}  // namespace sinkmark
