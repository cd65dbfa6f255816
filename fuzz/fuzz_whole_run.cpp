// Fuzzes a whole run in a private working directory, then checks what a user
// finds there: after a complete run both outputs, the records rewritten as
// printf writes them and a raster of the grid's shape; after a stop neither
// output; and never a temporary file left behind.
//
// The process works in the private directory only while a run and its checks
// last, and returns to its starting directory after each, so that corpus and
// artifact paths given relative to it keep working; an input that crashes
// inside the run is written under the starting directory unless
// -artifact_prefix says otherwise.
//
// Input layout: one byte of header line counts (bits 0-1 the stream map's,
// bits 2-3 the road map's, each -1 to 2), then the elevation grid, a 0xFF byte,
// the stream map, a 0xFF byte and the road map. A missing part is an empty file;
// 0xFF bytes after the second one belong to the road map.
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#include "fuzz_support.hpp"

using namespace sinkmark_fuzz;

namespace {

constexpr char SEPARATOR = '\xff';
constexpr const char* DEM = "dem.asc";
constexpr const char* STREAMS = "streams.txt";
constexpr const char* ROADS = "roads.txt";
constexpr const char* TAGGED = "roads_tagged.txt";
constexpr rlim_t OUTPUT_LIMIT = rlim_t{64} << 20;

// The directory the fuzzer was started in, as an absolute path.
std::string& start_dir() {
  static std::string& dir = *new std::string();
  return dir;
}

void enter(const std::string& dir) {
  if (chdir(dir.c_str()) != 0) finding("cannot enter " + dir);
}

std::string_view take_part(std::string_view& rest) {
  const std::size_t end = rest.find(SEPARATOR);
  const std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

void remove_outputs() {
  std::remove(TAGGED);
  std::remove(sinkmark::RASTER_NAME);
}

std::string read_file(const char* name) {
  std::string bytes;
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) finding(std::string("cannot open ") + name);
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
    bytes.append(chunk, got);
  std::fclose(file);
  return bytes;
}

std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && sinkmark::is_white(line[at])) ++at;
    if (at == line.size()) return fields;
    const std::size_t start = at;
    while (at < line.size() && !sinkmark::is_white(line[at])) ++at;
    fields.emplace_back(line.substr(start, at - start));
  }
}

std::string formatted(const char* format, auto... values) {
  char text[512];
  const int length = std::snprintf(text, sizeof text, format, values...);
  return std::string(text, static_cast<std::size_t>(std::max(length, 0)));
}

// The tagged road map of a complete run: the header lines as they were, taken
// in pieces as the reader takes them, then every non-blank line as a record in
// fixed columns as printf writes it, a tagged one followed by a tab and SINK.
void check_tagged_road_map(std::int32_t roadheader) {
  const std::string roads = read_file(ROADS);
  const std::string tagged = read_file(TAGGED);
  std::size_t at = 0;
  for (std::int32_t piece = 0; piece < roadheader && at < roads.size(); ++piece) {
    const std::size_t newline = roads.find('\n', at);
    at += std::min(sinkmark::MAX_PIECE,
                   newline == std::string::npos ? roads.size() - at : newline - at + 1);
  }
  if (tagged.compare(0, at, roads, 0, at) != 0) finding("the road map header was not copied");
  std::size_t out = at;
  while (at < roads.size()) {
    std::size_t newline = roads.find('\n', at);
    if (newline == std::string::npos) newline = roads.size();
    const std::vector<std::string> fields =
        fields_of(std::string_view(roads).substr(at, newline - at));
    at = newline + 1;
    if (fields.empty()) continue;
    if (fields.size() != 7) finding("a complete run took a record of other than 7 fields");
    const std::string expected = formatted(
        "%4ld%4ld%4ld%12.4f%10.4f%10.4f%10.4f", std::strtol(fields[0].c_str(), nullptr, 10),
        std::strtol(fields[1].c_str(), nullptr, 10), std::strtol(fields[2].c_str(), nullptr, 10),
        static_cast<double>(std::strtof(fields[3].c_str(), nullptr)),
        static_cast<double>(std::strtof(fields[4].c_str(), nullptr)),
        static_cast<double>(std::strtof(fields[5].c_str(), nullptr)),
        static_cast<double>(std::strtof(fields[6].c_str(), nullptr)));
    const std::size_t end = tagged.find('\n', out);
    const std::string_view written =
        std::string_view(tagged).substr(out, end == std::string::npos ? end : end - out);
    if (written != expected && written != expected + "\tSINK") {
      finding("the record \"" + expected + "\" was written as \"" + std::string(written) + "\"");
    }
    out = end == std::string::npos ? tagged.size() : end + 1;
  }
  if (out != tagged.size()) finding("the tagged road map holds more than its records");
}

// The feature raster of a complete run: the grid header in its fixed layout,
// then one line per row of a class code and a blank per column.
void check_feature_raster() {
  const std::vector<std::string> dem = fields_of(read_file(DEM));
  const long ncols = std::strtol(dem.at(1).c_str(), nullptr, 10);
  const long nrows = std::strtol(dem.at(3).c_str(), nullptr, 10);
  const std::string header =
      formatted("ncols %ld\nnrows %ld\nxllcorner %f\nyllcorner %f\ncellsize %f\nNODATA_value 0\n",
                ncols, nrows, static_cast<double>(std::strtof(dem.at(5).c_str(), nullptr)),
                static_cast<double>(std::strtof(dem.at(7).c_str(), nullptr)),
                static_cast<double>(std::strtof(dem.at(9).c_str(), nullptr)));
  const std::string raster = read_file(sinkmark::RASTER_NAME);
  const auto row_length = static_cast<std::size_t>(2 * ncols + 1);
  if (raster.size() != header.size() + static_cast<std::size_t>(nrows) * row_length) {
    finding("the feature raster is not the size of its grid");
  }
  if (raster.compare(0, header.size(), header) != 0) finding("the feature raster header differs");
  for (std::size_t at = header.size(); at < raster.size(); ++at) {
    const std::size_t place = (at - header.size()) % row_length;
    const char c = raster[at];
    const bool fits = place == row_length - 1 ? c == '\n'
                      : place % 2 == 1
                          ? c == ' '
                          : std::string_view("02345").find(c) != std::string_view::npos;
    if (!fits) finding("the feature raster holds a stray byte");
  }
}

// Nothing but the inputs and, after a complete run, the two outputs; a stop
// while the feature raster was written leaves the complete tagged road map.
void check_directory(bool complete, bool raster_failed) {
  const std::array<std::string_view, 5> allowed = {DEM, STREAMS, ROADS, TAGGED,
                                                   sinkmark::RASTER_NAME};
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      finding("the run left " + name + " in the working directory");
    }
  }
  for (const char* output : {TAGGED, sinkmark::RASTER_NAME}) {
    if (complete && !std::filesystem::is_regular_file(output)) {
      finding(std::string("a complete run without its output ") + output);
    }
    const bool left_by_raster_failure = raster_failed && output == std::string_view(TAGGED);
    if (!complete && exists(output) != left_by_raster_failure) {
      finding(std::string("a stopped run left the wrong outputs, ") + output);
    }
  }
}

}  // namespace

// Notes the starting directory and, when no artifact prefix is given, names it
// as the prefix, since a crash inside a run happens in the private directory.
//
// A grid of no columns and millions of rows makes a raster of millions of line
// ends from a header of a few bytes. Outputs beyond OUTPUT_LIMIT fail to be
// written instead, a stop that a run must handle like a full disk; libFuzzer is
// told to leave the signal of an oversized file to that.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  start_dir() = std::filesystem::current_path().string();
  static std::vector<char*> arguments(*argv, *argv + *argc);
  const bool has_prefix = std::any_of(arguments.begin(), arguments.end(), [](const char* arg) {
    return std::string_view(arg).starts_with("-artifact_prefix=");
  });
  static std::string prefix = "-artifact_prefix=" + start_dir() + "/";
  static std::string no_file_size_handler = "-handle_xfsz=0";
  if (!has_prefix) arguments.push_back(prefix.data());
  arguments.push_back(no_file_size_handler.data());
  *argc = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  *argv = arguments.data();
  private_dir();
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{OUTPUT_LIMIT, OUTPUT_LIMIT};
  setrlimit(RLIMIT_FSIZE, &limit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  enter(private_dir());
  remove_outputs();
  std::string_view rest = as_text(data, size);
  sinkmark::RunArgs args{DEM, STREAMS, ROADS, TAGGED, 0, 0, ""};
  if (!rest.empty()) {
    const auto counts = static_cast<std::uint8_t>(rest.front());
    args.streamheader = header_count(counts);
    args.roadheader = header_count(counts >> 2);
    rest.remove_prefix(1);
  }
  write_file(DEM, take_part(rest));
  write_file(STREAMS, take_part(rest));
  write_file(ROADS, rest);
  bool complete = false;
  bool raster_failed = false;
  try {
    sinkmark::run_phases(args, null_log());
    complete = true;
  } catch (const sinkmark::Stop& stop) {
    expect_failure_status(stop);
    raster_failed = std::string_view(stop.what()).starts_with("sinkmark: raster.dat: ");
  } catch (const std::bad_alloc&) {
  }
  check_directory(complete, raster_failed);
  if (complete || raster_failed) check_tagged_road_map(args.roadheader);
  if (complete) {
    check_feature_raster();
  }
  remove_outputs();
  enter(start_dir());
  return 0;
}
