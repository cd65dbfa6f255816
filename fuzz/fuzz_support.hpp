// Pieces shared by the fuzz targets: the silent log, the private directory the
// fuzzed files are written to, the fixed grid of the map readers and the report
// of a broken invariant.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "basin.hpp"
#include "phases.hpp"

namespace sinkmark_fuzz {

// A broken invariant: abort, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "sinkmark fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Every run log is thrown away; opened once, as a run would get its standard error.
inline std::FILE* null_log() {
  static std::FILE* const log = [] {
    std::FILE* file = std::fopen("/dev/null", "w");
    if (file == nullptr) finding("cannot open /dev/null for the log");
    return file;
  }();
  return log;
}

// A directory of this process alone, under $TMPDIR or /tmp, made on first use
// and removed with everything in it when the process exits normally. The name
// is never destroyed, so that the exit handler can still use it.
inline const std::string& private_dir() {
  static const std::string& dir = *[] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sinkmark-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) finding("cannot make a private directory");
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(private_dir(), error);
    });
    return new std::string(pattern);
  }();
  return dir;
}

inline void write_file(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) finding("cannot create " + path);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) finding("cannot write " + path);
}

inline bool exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// Every stop of a run reports failure; only --help and --version end with 0.
inline void expect_failure_status(const sinkmark::Stop& stop) {
  if (stop.status != sinkmark::EXIT_STOPPED) {
    finding("a stop of the run ends with status " + std::to_string(stop.status) + ": " +
            stop.what());
  }
  if (std::string_view(stop.what()).empty()) finding("a stop without a message");
}

// A header line count of -1 to 2 from one byte: none, none, one or two lines.
inline std::int32_t header_count(std::uint8_t byte) {
  return static_cast<std::int32_t>(byte % 4) - 1;
}

// The grid of the map readers: 7 columns by 5 rows, read once from a fixed
// elevation grid as a run reads it. Before each input its layers are cleared as
// a run clears them; the map readers leave the elevations alone.
inline constexpr std::size_t FIXED_COLS = 7;
inline constexpr std::size_t FIXED_ROWS = 5;

inline sinkmark::BasinGrids& fixed_grid() {
  static sinkmark::BasinGrids& grids = *[] {
    const std::string dem = private_dir() + "/fixed_grid.asc";
    write_file(dem,
               "ncols 7\nnrows 5\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
               "5 4 3 2 3 4 5\n4 3 2 1 2 3 4\n3 2 1 0 1 2 3\n4 3 2 1 2 3 4\n5 4 3 2 -9999 4 5\n");
    sinkmark::GridHeader header;
    auto* read = new sinkmark::BasinGrids(sinkmark::read_elevation_grid(dem, header, null_log()));
    if (read->ncols != FIXED_COLS || read->nrows != FIXED_ROWS) finding("the fixed grid misread");
    return read;
  }();
  sinkmark::clear_layers(grids, null_log());
  return grids;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace sinkmark_fuzz
