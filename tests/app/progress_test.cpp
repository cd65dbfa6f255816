// The progress line of whole runs whose grid arrives slowly through a named
// pipe: shown on a terminal, never in a log that goes to a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "raster_files.hpp"

namespace sinkmark::testing {
namespace {

constexpr int COLS = 200;
constexpr int ROWS = 100;

std::string grid_rows(int first, int last) {
  std::string rows;
  for (int row = first; row < last; ++row) {
    for (int col = 0; col < COLS; ++col) rows += std::to_string((row * 7 + col) % 50) + " ";
    rows += "\n";
  }
  return rows;
}

const std::string HEADER = "ncols " + std::to_string(COLS) + "\nnrows " + std::to_string(ROWS) +
                           "\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n";

// Where the run's standard error goes.
enum class ErrorTo { terminal, file };

// Runs the tool in dir with standard error to a terminal or a file, calls
// meanwhile() while it runs, and returns all that standard error got.
std::string run_tool_with_error_to(ErrorTo error_to, const std::filesystem::path& dir,
                                   std::vector<std::string> args,
                                   const std::function<void()>& meanwhile) {
  int terminal = -1;
  int tool_side = -1;
  if (error_to == ErrorTo::terminal) {
    termios raw{};
    cfmakeraw(&raw);
    EXPECT_EQ(openpty(&terminal, &tool_side, nullptr, &raw, nullptr), 0);
  } else {
    tool_side = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::vector<char*> argv{const_cast<char*>(SINKMARK_BINARY)};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(tool_side, STDERR_FILENO);
    const int nothing = open("/dev/null", O_WRONLY);
    dup2(nothing, STDOUT_FILENO);
    execv(SINKMARK_BINARY, argv.data());
    _exit(127);
  }
  close(tool_side);
  meanwhile();
  std::string err;
  if (error_to == ErrorTo::terminal) {
    // Read until the tool has gone and its side of the terminal is closed.
    char bytes[4096];
    for (ssize_t got; (got = read(terminal, bytes, sizeof bytes)) > 0;) err.append(bytes, got);
    close(terminal);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
  return error_to == ErrorTo::file ? read_file(dir / "stderr") : err;
}

// Runs the tool on a basin whose grid comes through a named pipe: the header
// and the first half of the rows, then, after the run has taken longer than
// the progress line waits for, the rest. Returns all that standard error got.
std::string run_with_slow_grid(ErrorTo error_to, const std::vector<std::string>& options) {
  const ScratchDir dir;
  write_file(dir / "streams.txt", "3 3\n");
  write_file(dir / "roads.txt", "1 1 1 0 0 0 0\n3 3 1 0 0 0 0\n5 2 2 0 0 0 0\n");
  const std::filesystem::path dem = dir / "dem.asc";
  EXPECT_EQ(mkfifo(dem.c_str(), 0600), 0);
  std::vector<std::string> args = options;
  for (const char* arg : {"dem.asc", "streams.txt", "roads.txt", "roads_tagged.txt", "0", "0"}) {
    args.emplace_back(arg);
  }
  return run_tool_with_error_to(error_to, dir.path(), args, [&] {
    const int grid = open(dem.c_str(), O_WRONLY);
    const std::string first = HEADER + grid_rows(0, ROWS / 2);
    const std::string rest = grid_rows(ROWS / 2, ROWS);
    EXPECT_EQ(write(grid, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_EQ(write(grid, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(grid);
  });
}

// The text between two carriage returns is the progress line, its updates and
// the blanks that erase it.
std::string without_progress(const std::string& err) {
  return std::regex_replace(err, std::regex("\r[^\r\n]*\r"), "");
}

TEST(ProgressLine, ShowsTheShareOfCellsReadOnATerminalAndIsErasedBeforeTheLogGoesOn) {
  const std::string on_terminal = run_with_slow_grid(ErrorTo::terminal, {});
  const std::string in_file = run_with_slow_grid(ErrorTo::file, {});
  EXPECT_EQ(in_file.find('\r'), std::string::npos);
  EXPECT_NE(in_file.find("Total number of sinks = 2\n"), std::string::npos) << in_file;
  EXPECT_EQ(without_progress(on_terminal), in_file);
  // Half the rows had come when the line was first shown, and it is blanked
  // out just before the next log line.
  std::smatch shown;
  ASSERT_TRUE(std::regex_search(
      on_terminal, shown, std::regex("\rsinkmark: dem\\.asc: ([0-9]+)% of 20000 cells read\r")))
      << on_terminal;
  const int percent = std::stoi(shown[1]);
  EXPECT_GE(percent, 40);
  EXPECT_LE(percent, 60);
  EXPECT_TRUE(
      std::regex_search(on_terminal, std::regex("\r +\rInitializing stream and road locations")))
      << on_terminal;
}

TEST(ProgressLine, NoProgressKeepsTheTerminalsLogPlain) {
  const std::string on_terminal = run_with_slow_grid(ErrorTo::terminal, {"--no-progress"});
  EXPECT_EQ(on_terminal.find('\r'), std::string::npos) << on_terminal;
  EXPECT_NE(on_terminal.find("Total number of sinks = 2\n"), std::string::npos) << on_terminal;
}

// A raster grid's reading is shown by the cells of the blocks read: here a VRT
// that resamples a small GeoTIFF to 10000 by 10000 cells, read on one thread
// for seconds.
TEST(ProgressLine, ShowsTheShareOfARasterGridsCellsRead) {
  const ScratchDir dir;
  constexpr int TILE = 100;
  std::vector<std::vector<double>> rows(TILE, std::vector<double>(TILE));
  for (int row = 0; row < TILE; ++row) {
    for (int col = 0; col < TILE; ++col) rows[row][col] = row + col;
  }
  write_geotiff(dir / "tile.tif", raster_of(rows));
  write_file(
      dir / "dem.vrt",
      "<VRTDataset rasterXSize=\"10000\" rasterYSize=\"10000\">"
      "<GeoTransform>0,1,0,10000,0,-1</GeoTransform>"
      "<VRTRasterBand dataType=\"Float32\" band=\"1\"><ComplexSource resampling=\"lanczos\">"
      "<SourceFilename relativeToVRT=\"1\">tile.tif</SourceFilename><SourceBand>1</SourceBand>"
      "<SrcRect xOff=\"0\" yOff=\"0\" xSize=\"100\" ySize=\"100\"/>"
      "<DstRect xOff=\"0\" yOff=\"0\" xSize=\"10000\" ySize=\"10000\"/>"
      "</ComplexSource></VRTRasterBand></VRTDataset>");
  write_file(dir / "streams.txt", "");
  write_file(dir / "roads.txt", "5 5 1 0 0 0 0\n");
  setenv("SINKMARK_THREADS", "1", 1);
  const std::string on_terminal = run_tool_with_error_to(
      ErrorTo::terminal, dir.path(),
      {"dem.vrt", "streams.txt", "roads.txt", "roads_tagged.txt", "0", "0"}, [] {});
  unsetenv("SINKMARK_THREADS");
  EXPECT_TRUE(std::regex_search(
      on_terminal, std::regex("\rsinkmark: dem\\.vrt: [0-9]+% of 100000000 cells read\r")))
      << on_terminal;
}

}  // namespace
}  // namespace sinkmark::testing
