// Where a file name finally leads: its symbolic links followed one by one, by
// directory descriptors, so that no absolute path is ever built.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace sinkmark {

// An owned file descriptor, closed with the object.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; returns close's result (0 when there was nothing to close).
  int close();

 private:
  int fd_ = -1;
};

// The place a name leads to: a directory and a last component that is not a
// symbolic link (it may not exist), or one of the process's open descriptors
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N, through any links).
struct FilePlace {
  Descriptor directory;
  std::string last;
  int open_descriptor = -1;
};

// Follows the name through at most 40 symbolic links, dangling ones included.
// Returns false with errno set where opening the name would fail for its path:
// an empty name, a missing directory, a loop or a longer chain (ELOOP), a name
// that ends in a directory.
bool find_place(const std::string& name, FilePlace& place);

// What a name stands for when outputs and inputs are compared: the regular file
// that exists there, or, while none does, its directory and last component.
// Not found for a name that cannot be followed or that leads to a device or pipe.
struct FileIdentity {
  bool found = false;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string last;
};

// The identity of the file a name leads to; not found when it cannot be followed.
FileIdentity identify(const std::string& name);
// Whether two identities are one file: one device and inode, or, for a file that
// does not exist yet, one directory and last component.
bool same_file(const FileIdentity& a, const FileIdentity& b);
// Whether two names lead to one file, as the output checks compare them.
bool names_same_file(const std::string& a, const std::string& b);

}  // namespace sinkmark
