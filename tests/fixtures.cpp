// The tests' shared helpers: scratch directories, whole files, runs of the built tool.
#include "fixtures.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "gdal/gdal_module.hpp"

namespace sinkmark::testing {

namespace {

// The test programs are built away from GDAL's module; they load the build's own.
[[maybe_unused]] const bool GDAL_MODULE_OF_THIS_BUILD =
    (load_gdal_module_from(SINKMARK_GDAL_MODULE), true);

}  // namespace

// mkdtemp overwrites the six X's in place, so the pattern must be a writable buffer, and path_ can
// be taken from it only after the call.
ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sinkmark-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error code, an entry that cannot be removed raises no exception; one that left a
  // destructor would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

SmallDisk::SmallDisk(const std::filesystem::path& dir, std::size_t bytes) : dir_(dir) {
  std::filesystem::create_directory(dir_);
  const std::string size = "size=" + std::to_string(bytes);
  mounted_ = mount("tmpfs", dir_.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

// Detaching takes the mount out of the tree at once, even while a file on it is open. Declare the
// object after the ScratchDir that holds its directory: it is then destroyed first, and the
// removal of the scratch directory meets no mount.
SmallDisk::~SmallDisk() {
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

std::size_t SmallDisk::free_bytes() const {
  struct statvfs status {};
  statvfs(dir_.c_str(), &status);
  // The free blocks are counted in units of f_frsize, so 25 of them at 4096 bytes are 102400
  // bytes.
  return status.f_bavail * status.f_frsize;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string output_of(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
      text.append(chunk, got);
    }
    pclose(pipe);
  }
  return text;
}

namespace {

// A file's bytes; a link's target, "/" for a directory, "special" for the rest.
std::string entry_content(const std::filesystem::directory_entry& entry) {
  // Links must be asked for first because the two tests below follow them: a link to a file would
  // otherwise be listed with that file's bytes.
  if (entry.is_symlink()) {
    return std::string("-> ").append(std::filesystem::read_symlink(entry.path()).string());
  }
  if (entry.is_directory()) return std::string(1, '/');
  if (entry.is_regular_file()) return read_file(entry.path());
  return std::string("special");
}

}  // namespace

std::map<std::string, std::string> files_below(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(dir)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    files.emplace(name, entry_content(entry));
  }
  return files;
}

std::vector<std::string> case_args(const std::filesystem::path& folder) {
  std::vector<std::string> args;
  const std::string text = read_file(folder / "args");
  for (std::size_t start = 0; start < text.size();) {
    // The minimum lets a last line without a line end run to the end of the text. An empty line
    // between two others gives an empty argument, while a line end that closes the text adds none.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

void copy_case_inputs(const std::filesystem::path& folder, const std::filesystem::path& workdir) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "args" || name == "expected") continue;
    std::filesystem::copy(
        entry.path(), workdir / name,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  }
}

namespace {

void redirect(int stream, const std::filesystem::path& file) {
  const int descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(descriptor, stream);
  close(descriptor);
}

}  // namespace

RunResult run_tool(const std::filesystem::path& workdir, const std::vector<std::string>& args,
                   std::size_t address_space_limit, const ToolTuning& tuning) {
  // The streams go to a directory of their own, so a listing of the working directory does not
  // show them.
  const ScratchDir streams;
  std::vector<char*> argv{const_cast<char*>(SINKMARK_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // The child leaves through _exit so that it neither flushes buffers nor runs exit handlers
    // copied from the test program. Status 126 means that the directory could not be entered, 127
    // that the tool could not be started.
    if (chdir(workdir.c_str()) != 0) _exit(126);
    if (address_space_limit > 0) {
      // Set in the child, the limit leaves the test program alone and stays in force across execv.
      const rlimit limit{address_space_limit, address_space_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (tuning.threads != nullptr) setenv("SINKMARK_THREADS", tuning.threads, 1);
    if (tuning.chunk_bytes != nullptr) setenv("SINKMARK_CHUNK_BYTES", tuning.chunk_bytes, 1);
    redirect(STDOUT_FILENO, streams / "stdout");
    redirect(STDERR_FILENO, streams / "stderr");
    execv(SINKMARK_BINARY, argv.data());
    _exit(127);
  }
  int wait_status = 0;
  // The stream files are complete only once the child has ended, so the wait comes before they are
  // read.
  waitpid(child, &wait_status, 0);
  RunResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.out = read_file(streams / "stdout");
  result.err = read_file(streams / "stderr");
  return result;
}

std::size_t startup_address_space() {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  static const std::size_t found = [] {
    const ScratchDir dir;
    // The search keeps two bounds: the tool fails at the lower and starts at the upper. Neither
    // first bound is tried; 0 could not be, since run_tool takes it as no limit.
    std::size_t fails = 0;
    std::size_t starts = 4096 * MIB;
    while (starts - fails > MIB) {
      // Rounding down to a whole MiB keeps the middle strictly between the bounds while they are 2
      // MiB or more apart, so each run narrows them. From 0 and 4096 MiB the first try is 2048
      // MiB, and 12 runs bring the gap to 1 MiB.
      const std::size_t middle = (fails + starts) / 2 / MIB * MIB;
      (run_tool(dir.path(), {"--version"}, middle).status == 0 ? starts : fails) = middle;
    }
    return starts;
  }();
  return found;
}

}  // namespace sinkmark::testing
