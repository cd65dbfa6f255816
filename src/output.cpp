// The output writer and the check that no output replaces an input.
#include "output.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace sinkmark {

namespace {

namespace fs = std::filesystem;

// Writes an output under a temporary name and renames it over its target at commit, and compares
// files by identity so that a run can refuse clashing names. An OutputFile takes its writes first
// and then one commit, which closes the stream. A non-empty temporary_ marks a file still to be
// renamed or removed, and the destructor acts on it.
constexpr std::size_t WRITE_BUFFER = std::size_t{1} << 20;
// Ends the walk when links form a loop; the path reached by then is returned.
constexpr int MAX_LINK_HOPS = 40;
constexpr mode_t NEW_FILE_MODE = 0666;

// The file that a name finally leads to, through any symbolic links, so that a
// link to an output is kept and the file it points to is replaced.
std::string follow_links(std::string path) {
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    // A relative target counts from the link's own directory: out/latest pointing to run1.txt
    // becomes out/run1.txt.
    path =
        target.is_absolute() ? target.string() : (fs::path(path).parent_path() / target).string();
  }
  return path;
}

// The mask can only be read by setting it, and it belongs to the whole process, so it is put back
// at once. A mask of 022 gives 0644.
mode_t creation_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return NEW_FILE_MODE & ~mask;
}

// The temporary file shares the target's directory, so the rename stays within one file system.
// For out/map.asc the pattern is out/.map.asc.XXXXXX, whose last six characters mkstemp fills in.
std::string temporary_template(const std::string& target) {
  const fs::path path(target);
  const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on the
  // concatenation of the three.
  std::string name = ".";
  name += path.filename().string();
  name += ".XXXXXX";
  return (directory / name).string();
}

}  // namespace

OutputFile::OutputFile(const std::string& name) : name_(name), target_(follow_links(name)) {
  struct stat status {};
  const bool exists = stat(target_.c_str(), &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) {
    file_ = std::fopen(name.c_str(), "wb");
  } else if (!exists || access(target_.c_str(), W_OK) == 0) {
    std::string pattern = temporary_template(target_);
    const int descriptor = mkstemp(pattern.data());
    if (descriptor >= 0) {
      temporary_ = pattern;
      // mkstemp makes the file readable and writable by its owner alone, so it is given the mode
      // of the file it replaces, or that of a newly created one.
      fchmod(descriptor, exists ? status.st_mode & 07777 : creation_mode());
      file_ = fdopen(descriptor, "wb");
      if (file_ == nullptr) close(descriptor);
    }
  }
  // Also reached for an existing file without write permission, which a rename could otherwise
  // replace. The destructor does not run after a throw from the constructor, so the temporary file
  // is removed here.
  if (file_ == nullptr) {
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    throw open_failure(name);
  }
  // The buffer has to be set before the first write to the stream.
  std::setvbuf(file_, nullptr, _IOFBF, WRITE_BUFFER);
}

// After a successful commit both members are empty and nothing is left to do.
OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

void OutputFile::write(std::string_view bytes) {
  // The stream is buffered, so a full disk may show only at the flush in commit.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail_write("write");
}

void OutputFile::commit() {
  if (std::fflush(file_) != 0 || std::ferror(file_)) fail_write("write");
  // file_ is cleared whatever fclose returns, since the stream is gone even on failure and the
  // destructor must not close it again.
  const int closed = std::fclose(std::exchange(file_, nullptr));
  if (closed != 0) fail_write("write");
  if (temporary_.empty()) return;
  // On failure temporary_ is still set, so the destructor removes the file.
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail_write("replace");
  temporary_.clear();
}

void OutputFile::fail_write(const char* doing) {
  // errno is read first, before building the message can change it.
  const std::string reason = std::strerror(errno);
  throw data_failure(name_, std::string("cannot ") + doing + " the file: " + reason +
                                "; an earlier file of that name is left as it was");
}

namespace {

// Two names are the same file when they lead to one inode, or, while neither
// exists yet, to one path.
struct FileIdentity {
  // Selects the fields that count: device and inode when true, path when false.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  fs::path path;
};

FileIdentity identify(const std::string& name) {
  FileIdentity identity;
  struct stat status {};
  // stat follows symbolic links, so a link and its target get the same identity.
  if (stat(name.c_str(), &status) == 0) {
    identity.exists = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    return identity;
  }
  std::error_code error;
  identity.path = fs::weakly_canonical(fs::absolute(name, error), error);
  return identity;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.device == b.device && a.inode == b.inode;
  return a.path == b.path;
}

struct NamedFile {
  const char* role;
  std::string name;
};

}  // namespace

bool names_same_file(const std::string& a, const std::string& b) {
  return same_file(identify(a), identify(b));
}

void refuse_replacing_inputs(const RunArgs& args, const std::string& raster) {
  const std::array<NamedFile, 3> inputs = {
      {{"elevation grid", args.dem}, {"stream map", args.streammap}, {"road map", args.roadmapin}}};
  const std::array<NamedFile, 2> outputs = {
      {{"tagged road map", args.roadmapout}, {"feature raster", raster}}};
  for (const NamedFile& output : outputs) {
    const FileIdentity written = identify(output.name);
    for (const NamedFile& input : inputs) {
      if (!same_file(written, identify(input.name))) continue;
      throw data_failure(output.name, std::string("the ") + output.role + " would replace the " +
                                          input.role + " " + input.name + "; no output is written");
    }
  }
  if (same_file(identify(outputs[0].name), identify(outputs[1].name))) {
    throw data_failure(outputs[0].name, "the tagged road map would be the feature raster " +
                                            outputs[1].name + "; no output is written");
  }
}

}  // namespace sinkmark
