// Fuzzes a whole run through real files in a private working directory, then
// checks what a user finds there: after a complete run both outputs, the
// records rewritten as printf writes them, SINK on the records of each
// segment's sink and the raster's codes, both from a sink choice worked out
// here from the input texts alone; after a stop neither output; and never a
// temporary file left behind.
//
// The process works in the private directory only while a run and its checks
// last, and returns to its starting directory after each, so that corpus and
// artifact paths given relative to it keep working; an input that crashes
// inside the run is written under the starting directory unless
// -artifact_prefix says otherwise.
//
// Input layout: one byte of header line counts and tuning (bits 0-1 the stream
// map's count, bits 2-3 the road map's, each -1 to 2; bit 4 three threads
// instead of one; bits 5-7, when not all clear, chunks of 8 to 56 bytes
// instead of the run's own), then the elevation grid, a 0xFF byte,
// the stream map, a 0xFF byte and the road map. A missing part is an empty file;
// 0xFF bytes after the second one belong to the road map.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "app/run.hpp"
#include "fuzz_support.hpp"
#include "output/feature_raster.hpp"

using namespace sinkmark_fuzz;

namespace {

constexpr char SEPARATOR = '\xff';
constexpr const char* DEM = "dem.asc";
constexpr const char* STREAMS = "streams.txt";
constexpr const char* ROADS = "roads.txt";
constexpr const char* TAGGED = "roads_tagged.txt";
constexpr rlim_t OUTPUT_LIMIT = rlim_t{64} << 20;

// No elevation at or above this is a segment's lowest cell.
constexpr float ELEVATION_CEILING = 200000.0f;

// A directory of this process alone, under $TMPDIR or /tmp, made on first use
// and removed with everything in it when the process exits normally. The name
// is never destroyed, so that the exit handler can still use it.
const std::string& private_dir() {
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

void write_file(const char* name, std::string_view bytes) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) finding(std::string("cannot create ") + name);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) finding(std::string("cannot write ") + name);
}

bool exists(const char* name) {
  struct stat status {};
  return stat(name, &status) == 0;
}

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

std::string formatted(const char* format, auto... values) {
  char text[512];
  const int length = std::snprintf(text, sizeof text, format, values...);
  return std::string(text, static_cast<std::size_t>(std::max(length, 0)));
}

// The input texts of one run.
struct InputTexts {
  std::string_view dem;
  std::string_view streams;
  std::string_view roads;
  std::int32_t streamheader = 0;
  std::int32_t roadheader = 0;
};

// The basin as the input texts give it, read plainly, with each segment's sink
// chosen straight from the rule: the lowest stream crossing, otherwise the
// lowest cell below 200000, ties to the lower row and then the lower column,
// and a cell without data (-9999, or the header's no-data value as a float) held as 9999.
struct PlainBasin {
  long ncols = 0;
  long nrows = 0;
  std::set<std::int64_t> streams;
  std::set<std::int64_t> roads;
  std::map<long, std::int64_t> sink_of_id;
  std::set<std::int64_t> sinks;
};

struct Lowest {
  bool found = false;
  float elev = 0;
  std::int64_t cell = 0;

  WITHOUT_COVERAGE void offer(float cell_elev, std::int64_t at) {
    if (!found || cell_elev < elev || (cell_elev == elev && at < cell))
      *this = {true, cell_elev, at};
  }
};

// The inputs as the text files that the checks read them as, never through
// GDAL, which may take some inputs for rasters of its own formats.
class TextFiles : public sinkmark::FileOpener {
 public:
  bool opens_files() const override { return false; }
};

WITHOUT_COVERAGE PlainBasin plain_basin(const InputTexts& texts) {
  const std::vector<std::string> dem = fields_of(texts.dem);
  const std::size_t header = header_tokens(texts.dem);
  PlainBasin basin;
  basin.ncols = whole(dem.at(1));
  basin.nrows = whole(dem.at(3));
  const float nodata =
      header == FULL_HEADER_TOKENS ? std::strtof(dem.at(11).c_str(), nullptr) : -9999.0f;
  for (const auto& record : map_records(texts.streams, texts.streamheader)) {
    const std::int64_t cell = cell_of(record, basin.ncols, basin.nrows);
    if (cell >= 0) basin.streams.insert(cell);
  }
  std::map<long, Lowest> crossing;
  std::map<long, Lowest> lowest;
  for (const auto& record : map_records(texts.roads, texts.roadheader)) {
    const std::int64_t cell = cell_of(record, basin.ncols, basin.nrows);
    const long id = whole(record.at(2));
    if (cell < 0 || id < 1) continue;
    basin.roads.insert(cell);
    float elev = real(dem.at(header + static_cast<std::size_t>(cell)));
    if (elev == -9999.0f || elev == nodata) elev = 9999.0f;
    if (basin.streams.contains(cell)) crossing[id].offer(elev, cell);
    if (elev < ELEVATION_CEILING) lowest[id].offer(elev, cell);
  }
  for (const auto& [id, best] : lowest) basin.sink_of_id[id] = best.cell;
  for (const auto& [id, best] : crossing) basin.sink_of_id[id] = best.cell;
  for (const auto& [id, cell] : basin.sink_of_id) basin.sinks.insert(cell);
  return basin;
}

// The tagged road map of a run that wrote it: the header lines as they were,
// then every record line in fixed columns as printf writes it, followed by a
// tab and SINK exactly on the records that lie on their segment's sink.
WITHOUT_COVERAGE void check_tagged_road_map(const InputTexts& texts, const PlainBasin& basin) {
  const std::string tagged = read_file(TAGGED);
  const std::size_t header = after_header(texts.roads, texts.roadheader);
  if (tagged.compare(0, header, texts.roads, 0, header) != 0) {
    finding("the road map header was not copied");
  }
  std::size_t out = header;
  for (const auto& fields : map_records(texts.roads, texts.roadheader)) {
    if (fields.size() != 7) finding("a complete run took a record of other than 7 fields");
    const auto sink = basin.sink_of_id.find(whole(fields[2]));
    const bool on_sink =
        sink != basin.sink_of_id.end() && sink->second == cell_of(fields, basin.ncols, basin.nrows);
    const std::string expected =
        formatted("%4ld%4ld%4ld%12.4f%10.4f%10.4f%10.4f", whole(fields[0]), whole(fields[1]),
                  whole(fields[2]), static_cast<double>(real(fields[3])),
                  static_cast<double>(real(fields[4])), static_cast<double>(real(fields[5])),
                  static_cast<double>(real(fields[6]))) +
        (on_sink ? "\tSINK" : "");
    const std::size_t end = tagged.find('\n', out);
    const std::string_view written =
        std::string_view(tagged).substr(out, end == std::string::npos ? end : end - out);
    if (written != expected) {
      finding("the record \"" + expected + "\" was written as \"" + std::string(written) + "\"");
    }
    out = end == std::string::npos ? tagged.size() : end + 1;
  }
  if (out != tagged.size()) finding("the tagged road map holds more than its records");
}

// The feature raster of a complete run: the grid header in its fixed layout,
// then one line per row of each cell's code and a blank: 5 a sink on a stream,
// 4 a sink off it, 3 a road, 2 a stream, 0 nothing.
// A header double as the raster writes it: as %f writes it where that reads back
// as the value read, otherwise the shortest fixed-point text that does.
WITHOUT_COVERAGE std::string header_text(const std::string& token) {
  const double value = std::strtod(token.c_str(), nullptr);
  const std::string six = formatted("%f", value);
  if (std::strtod(six.c_str(), nullptr) == value) return six;
  std::array<char, 512> text{};
  return std::string(
      text.data(),
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed).ptr);
}

WITHOUT_COVERAGE void check_feature_raster(const InputTexts& texts, const PlainBasin& basin) {
  const std::vector<std::string> dem = fields_of(texts.dem);
  // A header of GDAL's form keeps each origin keyword's word; any other has the corner's.
  const bool gdal_form = is_word(dem.at(0), "ncols") && is_word(dem.at(2), "nrows") &&
                         (is_word(dem.at(4), "xllcorner") || is_word(dem.at(4), "xllcenter")) &&
                         (is_word(dem.at(6), "yllcorner") || is_word(dem.at(6), "yllcenter")) &&
                         is_word(dem.at(8), "cellsize");
  const bool x_centre = gdal_form && is_word(dem.at(4), "xllcenter");
  const bool y_centre = gdal_form && is_word(dem.at(6), "yllcenter");
  std::string expected = formatted("ncols %ld\nnrows %ld\n", basin.ncols, basin.nrows) +
                         (x_centre ? "xllcenter " : "xllcorner ") + header_text(dem.at(5)) +
                         (y_centre ? "\nyllcenter " : "\nyllcorner ") + header_text(dem.at(7)) +
                         "\ncellsize " + header_text(dem.at(9)) + "\nNODATA_value 0\n";
  for (std::int64_t row = 0, cell = 0; row < basin.nrows; ++row) {
    for (std::int64_t col = 0; col < basin.ncols; ++col, ++cell) {
      const bool stream = basin.streams.contains(cell);
      expected += basin.sinks.contains(cell)   ? (stream ? '5' : '4')
                  : basin.roads.contains(cell) ? '3'
                  : stream                     ? '2'
                                               : '0';
      expected += ' ';
    }
    expected += '\n';
  }
  const std::string raster = read_file(sinkmark::RASTER_NAME);
  if (raster == expected) return;
  const std::size_t differ = static_cast<std::size_t>(
      std::mismatch(raster.begin(), raster.end(), expected.begin(), expected.end()).first -
      raster.begin());
  finding("the feature raster differs from the sink choice of the inputs at byte " +
          std::to_string(differ) + " of " + std::to_string(expected.size()));
}

// Nothing but the inputs and, after a complete run, the two outputs: the
// outputs are put in place together, so a stopped run leaves neither.
void check_directory(bool complete) {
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
    if (!complete && exists(output)) {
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
  sinkmark::RunArgs args;
  args.dem = DEM;
  args.streammap = STREAMS;
  args.roadmapin = ROADS;
  args.roadmapout = TAGGED;
  sinkmark::Tuning tuning;
  if (!rest.empty()) {
    const auto settings = static_cast<std::uint8_t>(rest.front());
    args.streamheader = header_count(settings);
    args.roadheader = header_count(settings >> 2);
    if ((settings & 0x10) != 0) tuning.threads = 3;
    if ((settings >> 5) != 0) tuning.chunk = std::size_t{8} * (settings >> 5);
    rest.remove_prefix(1);
  }
  InputTexts texts;
  texts.dem = take_part(rest);
  texts.streams = take_part(rest);
  texts.roads = rest;
  texts.streamheader = args.streamheader;
  texts.roadheader = args.roadheader;
  write_file(DEM, texts.dem);
  write_file(STREAMS, texts.streams);
  write_file(ROADS, texts.roads);
  const TextFiles files;
  bool complete = false;
  try {
    sinkmark::run_phases(args, sinkmark::Inputs{files, tuning}, sinkmark::FileOutputs{},
                         null_log());
    complete = true;
  } catch (const sinkmark::Stop& stop) {
    expect_failure_status(stop);
  } catch (const std::bad_alloc&) {
  }
  check_directory(complete);
  if (complete) {
    const PlainBasin basin = plain_basin(texts);
    check_tagged_road_map(texts, basin);
    check_feature_raster(texts, basin);
  }
  remove_outputs();
  enter(start_dir());
  return 0;
}
