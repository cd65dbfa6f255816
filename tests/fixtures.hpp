// The tests' shared inputs and helpers: a small basin's files, in-memory grids
// and the tunings that the phase tests sweep, scratch directories and whole-file
// reads and writes, and runs of the built tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "model/basin.hpp"
#include "support/run_args.hpp"
#include "support/tuning.hpp"

// Set where the tests are built with AddressSanitizer, whose threads and
// address space differ.
#if defined(__SANITIZE_ADDRESS__)
#define SINKMARK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SINKMARK_ADDRESS_SANITIZER 1
#endif
#endif

namespace sinkmark::testing {

// A .prj of the kind that GDAL's ASCII grid writer leaves: ESRI WKT of UTM zone
// 33N, without its EPSG code and without a line end.
inline const std::string UTM_33N_ESRI_WKT =
    "PROJCS[\"WGS_1984_UTM_Zone_33N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\","
    "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],"
    "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
    "PARAMETER[\"Central_Meridian\",15.0],PARAMETER[\"Scale_Factor\",0.9996],"
    "PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]";

// A basin of 4 columns and 3 rows with a no-data cell, two stream cells, and
// two road segments, one crossing the channel; both maps have one header line.
inline const std::string DEM_HEADER =
    "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n";
inline const std::string DEM = DEM_HEADER + "9 8 7 6\n5 4 3 2\n1 0 -1 -9999\n";
inline const std::string STREAMS = "col row\n1 1\n2 1\n";
inline const std::string ROADS =
    "col row id a b c d\n0 1 1 1 2 3 4\n1 1 1 1 2 3 4\n3 0 2 1 2 3 4\n";
// What an output holds before a run replaces it.
inline const std::string EARLIER = "an output of an earlier run\n";

// A grid of the given size with no stream, road or sink.
// A run's arguments for the small basin's files by their names, dem.asc,
// streams.txt and roads.txt, one header line in each map.
inline RunArgs basin_args() {
  RunArgs args;
  args.dem = "dem.asc";
  args.streammap = "streams.txt";
  args.roadmapin = "roads.txt";
  args.roadmapout = "roads_tagged.txt";
  args.streamheader = 1;
  args.roadheader = 1;
  return args;
}

inline BasinGrids make_grid(std::int32_t ncols, std::int32_t nrows) {
  GridHeader header;
  header.ncols = ncols;
  header.nrows = nrows;
  return make_grids(header);
}

// One thread and large chunks, and several threads with chunks so small that
// their boundaries fall inside values, line ends, CRLF pairs and the header.
inline const std::vector<Tuning> TUNINGS = {{1, CHUNK_BYTES}, {1, 1},  {4, 1},
                                            {3, 5},           {2, 64}, {8, 4096}};

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes the bytes as the file's whole content.
void write_file(const std::filesystem::path& path, const std::string& bytes);
// What a shell command writes to its standard output.
std::string output_of(const std::string& command);
// Everything below a directory by its relative path: a file's bytes, "-> target"
// for a symbolic link, "/" for a directory, "special" for a pipe, socket or
// device; empty for a directory that is not there.
std::map<std::string, std::string> files_below(const std::filesystem::path& dir);

// A case folder's arguments: its file args, one argument per line.
std::vector<std::string> case_args(const std::filesystem::path& folder);
// Copies a case folder's inputs, all but args and expected/, into a working directory.
void copy_case_inputs(const std::filesystem::path& folder, const std::filesystem::path& workdir);

// The exit status (128 + signal for a killed run) and both streams.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// A tmpfs file system of a given size mounted on a new directory while the
// object lives; mounted() is false where mounting is refused (not root).
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& dir, std::size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  std::size_t free_bytes() const;

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

// The threads and chunk size a run is given through its environment; a null
// setting is left to the tool.
struct ToolTuning {
  const char* name;
  const char* threads;
  const char* chunk_bytes;
};
// The tool's own choice, one thread, and several threads with chunks so small
// that their boundaries fall inside values, line ends and the header.
inline const std::vector<ToolTuning> TOOL_TUNINGS = {
    {"the tool's threads", nullptr, nullptr},
    {"one thread", "1", nullptr},
    {"four threads and 3-byte chunks", "4", "3"},
};

// Runs the built tool in a working directory; a non-zero address space limit
// (bytes) caps the memory it can obtain.
RunResult run_tool(const std::filesystem::path& workdir, const std::vector<std::string>& args,
                   std::size_t address_space_limit = 0,
                   const ToolTuning& tuning = TOOL_TUNINGS.front());

// The address space that the tool takes to start (its libraries mapped), to
// the MiB, found with --version; a limit for a run adds it to what the run needs.
std::size_t startup_address_space();

}  // namespace sinkmark::testing
