// Where the outputs go, by the kind of name they are given: one table of names
// run through the shell (links, descriptors, pipes, hard links), each with the
// files it starts from and what must be there afterwards; and runs ended by a
// signal or a file size limit while the outputs are being written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace sinkmark::testing {
namespace {

namespace fs = std::filesystem;

// Runs the tool on the three inputs with the given output name.
const std::string PRELUDE =
    "sm() { \"$SINKMARK\" dem.asc streams.txt roads.txt \"$1\" 1 1 2>>\"$ERR\"; }\n";
const std::string LONG_NAME(255, 'n');

// Runs a shell script in DIR; returns its exit status, with both streams.
struct ShellRun {
  int status = -1;
  std::string out;
  std::string err;
};

ShellRun run_shell(const fs::path& dir, const std::string& script) {
  const ScratchDir streams;
  write_file(streams / "script", PRELUDE + script);
  const std::string command = "cd '" + dir.string() + "' && SINKMARK='" SINKMARK_BINARY "' ERR='" +
                              (streams / "err").string() + "' bash '" +
                              (streams / "script").string() + "' >'" + (streams / "out").string() +
                              "' 2>>'" + (streams / "err").string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(streams / "out"),
          read_file(streams / "err")};
}

std::string with_outputs(std::string text, const std::string& tagged, const std::string& raster) {
  for (const auto& [mark, bytes] : {std::pair{"{T}", tagged}, std::pair{"{R}", raster}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 3, bytes);
  }
  return text;
}

struct PathCase {
  std::string name{};
  std::string setup{};
  std::string run{};
  // Files that the run creates or changes; {T} stands for the tagged road map,
  // {R} for the feature raster. Every other file must be as setup left it.
  std::map<std::string, std::string> changed{};
  int status = 0;
  std::string out{};
  std::string err_end{};
  bool needs_root = false;
};

const std::vector<PathCase> PATH_CASES = {
    {.name = "plain name",
     .run = "sm out.txt",
     .changed = {{"out.txt", "{T}"}, {"raster.dat", "{R}"}}},
    {.name = "link to an earlier file",
     .setup = "echo old > target.txt; ln -s target.txt link.txt",
     .run = "sm link.txt",
     .changed = {{"target.txt", "{T}"}, {"raster.dat", "{R}"}}},
    {.name = "dangling link to the feature raster",
     .setup = "ln -s raster.dat link.txt",
     .run = "sm link.txt",
     .status = 1,
     .err_end = "sinkmark: link.txt: the tagged road map would be the feature raster raster.dat; "
                "no output is written\n"},
    {.name = "two dangling links to one file",
     .setup = "ln -s x.dat raster.dat; ln -s sub/../x.dat link.txt; mkdir sub",
     .run = "sm link.txt",
     .status = 1,
     .err_end =
         "the tagged road map would be the feature raster raster.dat; no output is written\n"},
    {.name = "link loop",
     .setup = "ln -s lb la; ln -s la lb",
     .run = "sm la",
     .status = 1,
     .out = "Error Opening Input File, la.\n",
     .err_end = "sinkmark: la: Too many levels of symbolic links\n"},
    {.name = "chain of 40 links",
     .setup = "for i in $(seq 40); do ln -s l$i l$((i - 1)); done",
     .run = "sm l0",
     .changed = {{"l40", "{T}"}, {"raster.dat", "{R}"}}},
    {.name = "chain of 41 links",
     .setup = "for i in $(seq 41); do ln -s l$i l$((i - 1)); done",
     .run = "sm l0",
     .status = 1,
     .out = "Error Opening Input File, l0.\n",
     .err_end = "sinkmark: l0: Too many levels of symbolic links\n"},
    {.name = "name of 255 bytes",
     .run = "sm " + LONG_NAME,
     .changed = {{LONG_NAME, "{T}"}, {"raster.dat", "{R}"}}},
    {.name = "empty name",
     .run = "sm ''",
     .status = 1,
     .out = "Error Opening Input File, .\n",
     .err_end = "sinkmark: : No such file or directory\n"},
    {.name = "standard output opened for appending",
     .setup = "printf 'precious\\n' > log.txt",
     .run = "sm /dev/stdout >> log.txt",
     .changed = {{"log.txt", "precious\n{T}"}, {"raster.dat", "{R}"}}},
    {.name = "standard output of a group",
     .run = "{ echo BEFORE; sm /dev/stdout; echo AFTER; } > group.txt",
     .changed = {{"group.txt", "BEFORE\n{T}AFTER\n"}, {"raster.dat", "{R}"}}},
    {.name = "standard output to a pipe",
     .run = "sm /dev/stdout | cat > piped.txt",
     .changed = {{"piped.txt", "{T}"}, {"raster.dat", "{R}"}}},
    {.name = "descriptor by its number",
     .setup = "echo old > fd.txt",
     .run = "sm /dev/fd/3 3>> fd.txt",
     .changed = {{"fd.txt", "old\n{T}"}, {"raster.dat", "{R}"}}},
    {.name = "descriptor through a link",
     .setup = "ln -s /proc/self/fd/4 via",
     .run = "sm via 4> fd.txt",
     .changed = {{"fd.txt", "{T}"}, {"raster.dat", "{R}"}}},
    {.name = "descriptor open for reading only",
     .setup = "echo old > fd.txt",
     .run = "sm /dev/fd/3 3< fd.txt",
     .status = 1,
     .out = "Error Opening Input File, /dev/fd/3.\n",
     .err_end = "sinkmark: /dev/fd/3: Bad file descriptor\n"},
    {.name = "standard output closed",
     .run = "sm /dev/stdout >&-",
     .status = 1,
     .err_end = "sinkmark: standard output: cannot write: Bad file descriptor\n"
                "sinkmark: /dev/stdout: Bad file descriptor\n"},
    {.name = "raster.dat that cannot be created, before the output on standard output",
     .setup = "mkdir raster.dat",
     .run = "sm /dev/stdout > all.txt",
     .changed = {{"all.txt", "Error Opening Input File, raster.dat.\n"}},
     .status = 1},
    {.name = "hard link to an earlier file longer than the output",
     .setup = "head -c 100000 /dev/zero | tr '\\0' x > h1; ln h1 h2",
     .run = "sm h1; [ h1 -ef h2 ] || echo two files",
     .changed = {{"h1", "{T}"}, {"h2", "{T}"}, {"raster.dat", "{R}"}}},
    {.name = "one device as the stream map and the tagged road map",
     .run = "\"$SINKMARK\" dem.asc /dev/null roads.txt /dev/null 0 1",
     .changed = {{"raster.dat",
                  "ncols 4\nnrows 3\nxllcorner 0.000000\nyllcorner 0.000000\ncellsize "
                  "10.000000\nNODATA_value 0\n0 0 0 4 \n3 4 0 0 \n0 0 0 0 \n"}}},
    {.name =
         "tagged road map and raster.dat named pipes, their readers started after the run starts",
     .setup = "mkfifo tagged.fifo raster.dat",
     .run = "sm tagged.fifo & cat tagged.fifo > t.txt; cat raster.dat > r.txt; wait $!",
     .changed = {{"t.txt", "{T}"}, {"r.txt", "{R}"}}},
    {.name = "elevation grid and stream map from pipes",
     .run = "\"$SINKMARK\" <(cat dem.asc) <(cat streams.txt) roads.txt out.txt 1 1",
     .changed = {{"out.txt", "{T}"}, {"raster.dat", "{R}"}}},
    {.name = "elevation grid on standard input",
     .run = "\"$SINKMARK\" /dev/stdin streams.txt roads.txt out.txt 1 1 < dem.asc",
     .changed = {{"out.txt", "{T}"}, {"raster.dat", "{R}"}}},
    {.name = "road map from a pipe",
     .run = "\"$SINKMARK\" dem.asc streams.txt <(cat roads.txt) out.txt 1 1",
     .status = 1,
     .err_end = "the road map is read twice, so it must be a file, not a pipe\n"},
    {.name = "road map a device",
     .run = "\"$SINKMARK\" dem.asc streams.txt /dev/null out.txt 1 1",
     .status = 1,
     .err_end = "the road map is read twice, so it must be a file, not a device\n"},
    {.name = "tagged road map into a pipe whose reader leaves, written with the raster",
     .setup = "for i in $(seq 20000); do echo '100 100 1 1 2 3 4'; done > roads.txt",
     .run = "SINKMARK_THREADS=4 sm /dev/stdout | head -c 10 > /dev/null; echo ${PIPESTATUS[0]}",
     .out = "141\n"},
    {.name = "raster a named pipe without a reader, after a tagged road map that fails",
     .setup = "mkfifo raster.dat",
     .run =
         "SINKMARK_THREADS=4 timeout 10 \"$SINKMARK\" dem.asc streams.txt roads.txt /dev/full 1 1",
     .status = 1,
     .err_end = "sinkmark: /dev/full: cannot write the file: No space left on device\n"},
    {.name = "stream map a named pipe that waits, after a grid that stops the run",
     .setup = "mkfifo waits; sed 's/^5 4 3 2$/5 x 3 2/' dem.asc > bad.asc",
     .run = "SINKMARK_THREADS=4 timeout 10 \"$SINKMARK\" bad.asc waits roads.txt out.txt 1 1",
     .status = 1,
     .err_end = "sinkmark: bad.asc:8: cell (row 1, column 1): expected a number, found \"x\"\n"},
    {.name = "owner and group kept",
     .setup = "echo old > owned.txt; chown 1234:5678 owned.txt",
     .run = "sm owned.txt; stat -c %u:%g owned.txt",
     .changed = {{"owned.txt", "{T}"}, {"raster.dat", "{R}"}},
     .out = "1234:5678\n",
     .needs_root = true},
    {.name = "another owner's file in a sticky directory",
     .setup = "chmod 1777 .; echo old > shared.txt; chown 1234 shared.txt; chmod 666 shared.txt",
     .run = "setpriv --reuid=4321 --regid=4321 --clear-groups \"$SINKMARK\" dem.asc streams.txt "
            "roads.txt shared.txt 1 1; stat -c %u shared.txt",
     .changed = {{"shared.txt", "{T}"}, {"raster.dat", "{R}"}},
     .out = "1234\n",
     .needs_root = true},
};

TEST(OutputPaths, EachKindOfNameLeavesItsFilesAndTouchesNoOthers) {
  const ScratchDir reference;
  for (const auto& [name, bytes] : {std::pair{"dem.asc", DEM}, std::pair{"streams.txt", STREAMS},
                                    std::pair{"roads.txt", ROADS}}) {
    write_file(reference / name, bytes);
  }
  ASSERT_EQ(run_shell(reference.path(), "sm tagged.txt").status, 0);
  const std::string tagged = read_file(reference / "tagged.txt");
  const std::string raster = read_file(reference / "raster.dat");
  for (const PathCase& row : PATH_CASES) {
    SCOPED_TRACE(row.name);
    if (row.needs_root && geteuid() != 0) continue;
    const ScratchDir dir;
    for (const char* input : {"dem.asc", "streams.txt", "roads.txt"}) {
      fs::copy_file(reference / input, dir / input);
    }
    ASSERT_EQ(run_shell(dir.path(), row.setup).status, 0);
    std::map<std::string, std::string> expected = files_below(dir.path());
    for (const auto& [name, bytes] : row.changed) {
      expected[name] = with_outputs(bytes, tagged, raster);
    }
    const ShellRun result = run_shell(dir.path(), row.run);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, row.out);
    EXPECT_TRUE(result.err.ends_with(row.err_end)) << result.err;
    EXPECT_EQ(files_below(dir.path()), expected);
  }
}

// Every output file of a run, those GDAL makes among them, has the mode that
// the user's umask gives a new file: the tool's own look at the umask leaves
// it as it was.
TEST(OutputPaths, EveryNewOutputHasTheModeThatTheUmaskGives) {
  const ScratchDir dir;
  const std::vector<std::string> inputs = {"dem.asc", "dem.prj", "streams.txt", "roads.txt"};
  write_file(dir / "dem.asc", DEM);
  write_file(dir / "dem.prj", UTM_33N_ESRI_WKT);
  write_file(dir / "streams.txt", STREAMS);
  write_file(dir / "roads.txt", ROADS);
  const mode_t earlier = umask(027);
  const RunResult result =
      run_tool(dir.path(), {"--sinks", "sinks.shp", "--raster", "classes.tif", "dem.asc",
                            "streams.txt", "roads.txt", "tagged.txt", "1", "1"});
  umask(earlier);
  ASSERT_EQ(result.status, 0) << result.err;
  int outputs = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (std::find(inputs.begin(), inputs.end(), name) != inputs.end()) continue;
    SCOPED_TRACE(name);
    ++outputs;
    EXPECT_EQ(entry.status().permissions(), fs::perms(0640));
  }
  // The tagged road map, raster.dat, raster.prj, the GeoTIFF and the shapefile's files.
  EXPECT_GE(outputs, 7);
}

// A basin whose feature raster takes a while to write: 18 MB.
constexpr int BIG_SIDE = 3000;

void write_big_basin(const ScratchDir& dir) {
  std::string dem = "ncols " + std::to_string(BIG_SIDE) + "\nnrows " + std::to_string(BIG_SIDE) +
                    "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
  std::string row;
  for (int col = 0; col < BIG_SIDE; ++col) row += "1 ";
  row += '\n';
  dem.reserve(dem.size() + row.size() * BIG_SIDE);
  for (int r = 0; r < BIG_SIDE; ++r) dem += row;
  write_file(dir / "dem.asc", dem);
  write_file(dir / "streams.txt", "");
  write_file(dir / "roads.txt", "0 0 1 1 2 3 4\n");
}

struct Ending {
  std::string name;
  // The signal sent once the outputs are being written; 0 for none.
  int signal = 0;
  // A file size limit in bytes; 0 for none.
  rlim_t size_limit = 0;
  // The signal is ignored from the start, as under nohup: the run completes.
  bool ignored = false;
};

// Hides /proc from the calling process, in a mount namespace of its own.
bool hide_proc() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// Whether a child can run without /proc, where temporary files cannot be named
// through it and so have names from their creation.
bool can_hide_proc() {
  const pid_t child = fork();
  if (child == 0) _exit(hide_proc() ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts the tool in WORKDIR on the inputs in INPUTS, its streams to files
// there, without /proc when asked.
pid_t start_tool(const fs::path& workdir, const fs::path& inputs, rlim_t size_limit,
                 bool without_proc = false, int ignored_signal = 0) {
  const std::vector<std::string> args = {SINKMARK_BINARY,
                                         (inputs / "dem.asc").string(),
                                         (inputs / "streams.txt").string(),
                                         (inputs / "roads.txt").string(),
                                         "tagged.txt",
                                         "0",
                                         "0"};
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::string out = (inputs / "stdout").string();
  const std::string err = (inputs / "stderr").string();
  // Emptied here, not in the child: the banner of an earlier run must not be
  // taken for this run's.
  write_file(out, "");
  write_file(err, "");
  const pid_t child = fork();
  if (child == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // On a busy machine the test must get to its signal before the run ends.
    errno = 0;
    if (nice(19) == -1 && errno != 0) _exit(126);
    if (size_limit > 0) {
      const rlimit limit{size_limit, size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (without_proc && !hide_proc()) _exit(125);
    if (ignored_signal != 0) signal(ignored_signal, SIG_IGN);
    if (chdir(workdir.c_str()) != 0 || !freopen(out.c_str(), "w", stdout) ||
        !freopen(err.c_str(), "w", stderr)) {
      _exit(126);
    }
    execv(SINKMARK_BINARY, argv.data());
    _exit(127);
  }
  return child;
}

// Waits until the log announces the outputs' writing.
void await_banner(const fs::path& err) {
  for (int wait = 0; wait < 100000; ++wait) {
    if (read_file(err).find("Writing new output file...") != std::string::npos) return;
    usleep(200);
  }
  FAIL() << "no banner";
}

// Whether the file system of DIR makes files without a name.
bool makes_unnamed_files(const fs::path& dir) {
  const int descriptor = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  close(descriptor);
  return true;
}

// Ended while the outputs are written, a run leaves both earlier outputs, or
// both new ones; SIGKILL may come between the two, but no temporary file stays
// where the file system makes files without a name.
TEST(OutputPaths, ASignalOrASizeLimitLeavesTheEarlierOutputsOrTheNewOnes) {
  const ScratchDir inputs;
  write_big_basin(inputs);
  std::map<std::string, std::string> earlier = {{"tagged.txt", EARLIER}, {"raster.dat", EARLIER}};
  std::map<std::string, std::string> written;
  {
    const ScratchDir workdir;
    int status = 0;
    waitpid(start_tool(workdir.path(), inputs.path(), 0), &status, 0);
    ASSERT_EQ(status, 0);
    written = files_below(workdir.path());
    ASSERT_EQ(written.size(), 2u);
  }
  const std::vector<Ending> endings = {
      {"SIGINT", SIGINT},
      {"SIGTERM", SIGTERM},
      {"SIGHUP", SIGHUP},
      {"SIGQUIT", SIGQUIT},
      {"SIGPIPE", SIGPIPE},
      {"SIGKILL", SIGKILL},
      {"SIGHUP ignored from the start", SIGHUP, 0, true},
      {"file size limit", 0, 100 * 1024},
  };
  std::vector<std::pair<Ending, bool>> runs;
  for (const bool without_proc : {false, true}) {
    if (without_proc && !can_hide_proc()) continue;
    for (const Ending& ending : endings) runs.emplace_back(ending, without_proc);
  }
  for (const auto& [ending, without_proc] : runs) {
    SCOPED_TRACE(ending.name + (without_proc ? ", named temporary files" : ""));
    const ScratchDir workdir;
    if (ending.signal == SIGKILL && (without_proc || !makes_unnamed_files(workdir.path()))) {
      continue;
    }
    // An ignored signal has no temporary file to remove; and a sanitizer's
    // leak check, at the end of a run that completes, needs /proc.
    if (ending.ignored && without_proc) continue;
    for (const auto& [name, bytes] : earlier) write_file(workdir / name, bytes);
    const pid_t child = start_tool(workdir.path(), inputs.path(), ending.size_limit, without_proc,
                                   ending.ignored ? ending.signal : 0);
    if (ending.signal != 0) {
      await_banner(inputs / "stderr");
      kill(child, ending.signal);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::string err = read_file(inputs / "stderr");
    const std::map<std::string, std::string> left = files_below(workdir.path());
    if (ending.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << err;
      EXPECT_TRUE(left == written);
      continue;
    }
    if (ending.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      // A sanitizer without /proc adds its own warnings.
      EXPECT_NE(err.find("sinkmark: raster.dat: cannot write the file: File too large; an "
                         "earlier file of that name is left as it was\n"),
                std::string::npos)
          << err;
      EXPECT_TRUE(left == earlier);
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << status << err;
    if (ending.signal != SIGKILL) {
      EXPECT_TRUE(left == earlier || left == written);
      continue;
    }
    ASSERT_EQ(left.size(), 2u);
    for (const auto& [name, bytes] : left) {
      EXPECT_TRUE(bytes == EARLIER || bytes == written.at(name)) << name;
    }
  }
}

}  // namespace
}  // namespace sinkmark::testing
