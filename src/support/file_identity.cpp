// Following names through their symbolic links, and comparing where they lead.
#include "support/file_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace sinkmark {

// Goes through the member close(), which does nothing for a descriptor that is already closed or
// moved from.
Descriptor::~Descriptor() {
  close();
}

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Closes the descriptor held so far before taking over the other's; the self check keeps a
// self-move from closing the descriptor it is to keep.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int Descriptor::close() {
  // The member is set to -1 before ::close runs, so a later close or the destructor cannot close
  // the same number again, even when this close reports an error.
  return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0;
}

namespace {

constexpr int MAX_LINK_HOPS = 40;

// Opens the directory part of PATH, relative to FROM, and keeps its last component.
bool step_to(int from, const std::string& path, FilePlace& place) {
  const std::size_t slash = path.rfind('/');
  std::string directory = ".";
  // "out/a.dat" splits into "out" and "a.dat", "/a.dat" into "/" and "a.dat", and a bare "a.dat"
  // keeps the directory ".".
  if (slash != std::string::npos) directory = slash == 0 ? "/" : path.substr(0, slash);
  place.last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (place.last.empty() || place.last == "." || place.last == "..") {
    errno = path.empty() ? ENOENT : EISDIR;
    return false;
  }
  place.directory = Descriptor(openat(from, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return place.directory.valid();
}

bool same_directory(const struct stat& directory, const char* path) {
  struct stat other {};
  return stat(path, &other) == 0 && other.st_dev == directory.st_dev &&
         other.st_ino == directory.st_ino;
}

// The descriptor that a place in the process's own descriptor directory names, or -1.
int named_descriptor(const FilePlace& place) {
  // Nine digits at most keep std::stoi below within the range of int; step_to has already refused
  // an empty last component.
  if (place.last.find_first_not_of("0123456789") != std::string::npos || place.last.size() > 9) {
    return -1;
  }
  struct stat directory {};
  if (fstat(place.directory.get(), &directory) != 0) return -1;
  if (!same_directory(directory, "/proc/self/fd") &&
      !same_directory(directory, "/proc/thread-self/fd")) {
    return -1;
  }
  return std::stoi(place.last);
}

bool read_link(const FilePlace& place, std::size_t size_hint, std::string& target) {
  // One byte more than the expected length: readlinkat cuts a long target silently, so a
  // completely filled buffer means "perhaps cut" and is doubled for another try.
  target.assign(size_hint + 1, '\0');
  for (;;) {
    const ssize_t length =
        readlinkat(place.directory.get(), place.last.c_str(), target.data(), target.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return true;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

bool find_place(const std::string& name, FilePlace& place) {
  if (!step_to(AT_FDCWD, name, place)) return false;
  for (int hop = 0;; ++hop) {
    place.open_descriptor = named_descriptor(place);
    if (place.open_descriptor >= 0) return true;
    struct stat status {};
    if (fstatat(place.directory.get(), place.last.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // A missing last component is still a place, where a file could be created; other errors
      // fail with errno as fstatat set it.
      return errno == ENOENT;
    }
    if (!S_ISLNK(status.st_mode)) return true;
    // The test comes before the link is followed, so hops 0 to 39 follow 40 links and a 41st gives
    // ELOOP.
    if (hop == MAX_LINK_HOPS) {
      errno = ELOOP;
      return false;
    }
    std::string target;
    if (!read_link(place, static_cast<std::size_t>(status.st_size), target)) return false;
    // A relative target starts at the link's own directory, so that descriptor must stay open here
    // while step_to puts a new one into place.
    const Descriptor from = std::move(place.directory);
    if (!step_to(from.get(), target, place)) return false;
  }
}

FileIdentity identify(const std::string& name) {
  FileIdentity identity;
  FilePlace place;
  if (!find_place(name, place)) return identity;
  identity.found = true;
  struct stat status {};
  const bool exists = place.open_descriptor >= 0
                          ? fstat(place.open_descriptor, &status) == 0
                          : fstatat(place.directory.get(), place.last.c_str(), &status, 0) == 0;
  if (!exists && fstat(place.directory.get(), &status) != 0) {
    identity.found = false;
    return identity;
  }
  // A device or a pipe is written to, never replaced, so it is no file to guard.
  if (exists && !S_ISREG(status.st_mode)) {
    identity.found = false;
    return identity;
  }
  identity.exists = exists;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  // Left empty for an existing file, so that two hard links with different names compare equal by
  // device and inode.
  if (!exists) identity.last = place.last;
  return identity;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.found && b.found && a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
         a.last == b.last;
}

bool names_same_file(const std::string& a, const std::string& b) {
  return same_file(identify(a), identify(b));
}

}  // namespace sinkmark
