// Writes a synthetic basin for examples and benchmarks: an elevation grid (dem.asc), the
// stream channel cells (streams.txt) and the road segments' cells (roads.txt).
//
// The terrain is a regional slope with ridges and value noise, cut by a meandering main
// stem and tributaries whose floors fall towards the outlet; a ragged band of no-data cells
// lines the border. Roads are random polylines of 8-connected cells; stream channels are
// 4-connected, so a road that crosses a channel always shares a cell with it.
//
// The same options and seed always give the same files: the random generator is a fixed
// algorithm, not a standard library distribution whose output may differ between libraries.
// --vary-header changes only the grid header's text, from a generator of its own, so the
// values and the maps stay those of the same options without it.

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kMaxRecordsPerCell = 5;  // the tool stops on a sixth road record on one cell
constexpr int kDefaultSegments = 199;  // the tool's default largest id
constexpr int kMostSegments = 10000000;
constexpr int kMinRoadCells = 20;
constexpr int kMinGridSide = 20;
constexpr int kMaxGridSide = 100000;
constexpr double kCellsize = 10.0;
constexpr double kXllcorner = 500000.0;
constexpr double kYllcorner = 4100000.0;
constexpr long kNoData = -9999;

struct Options {
  int cols = 0;
  int rows = 0;
  int segments = kDefaultSegments;
  int max_id = 0;  // 0: keep the generated ids
  int max_length = 2000;
  std::uint64_t seed = 1;
  bool vary_header = false;
  std::string outdir;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "gen_basin: %s\n", message.c_str());
  std::exit(1);
}

constexpr const char* USAGE =
    "usage: gen_basin --cols N --rows N [--segments N] [--seed N] [--max-id N]\n"
    "                 [--max-length N] [--vary-header] OUTDIR\n"
    "  --segments  ids 1..N, 3 of them left out when N >= 10 (default 199, at most 10000000;\n"
    "              above 199 the tool needs --max-segment-id)\n"
    "  --max-id    renumber the same roads to ids 1..N: id = (id - 1) % N + 1\n"
    "  --max-length  longest road segment in cells (default 2000, at least 20)\n"
    "  --vary-header  write the grid header as a legacy file may: any words or numbers\n"
    "              as keywords, any line breaks, blank lines, CRLF, signs and exponents\n";

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr, "gen_basin: %s\n%s", problem.c_str(), USAGE);
  std::exit(2);
}

long long parse_number(std::string_view name, std::string_view text, long long low,
                       long long high) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    usage(std::string(name) + " needs an integer from " + std::to_string(low) + " to " +
          std::to_string(high) + ", not '" + std::string(text) + "'");
  }
  return value;
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with("--")) {
      if (!options.outdir.empty()) usage("more than one output directory");
      options.outdir = arg;
      continue;
    }
    if (arg == "--help") {
      std::fputs(USAGE, stdout);
      std::exit(0);
    }
    if (arg == "--vary-header") {
      options.vary_header = true;
      continue;
    }
    if (i + 1 >= argc) usage(std::string(arg) + " needs a value");
    const std::string_view value = argv[++i];
    if (arg == "--cols") {
      options.cols = static_cast<int>(parse_number(arg, value, kMinGridSide, kMaxGridSide));
    } else if (arg == "--rows") {
      options.rows = static_cast<int>(parse_number(arg, value, kMinGridSide, kMaxGridSide));
    } else if (arg == "--segments") {
      options.segments = static_cast<int>(parse_number(arg, value, 1, kMostSegments));
    } else if (arg == "--seed") {
      options.seed = static_cast<std::uint64_t>(parse_number(arg, value, 0, INT64_MAX));
    } else if (arg == "--max-id") {
      options.max_id = static_cast<int>(parse_number(arg, value, 1, kMostSegments));
    } else if (arg == "--max-length") {
      options.max_length = static_cast<int>(parse_number(arg, value, kMinRoadCells, 1000000));
    } else {
      usage("unknown option " + std::string(arg));
    }
  }
  if (options.cols == 0 || options.rows == 0) usage("--cols and --rows are required");
  if (options.outdir.empty()) usage("no output directory");
  return options;
}

// SplitMix64: small, fast and fully specified, so a seed means the same basin everywhere.
struct Random {
  std::uint64_t state;

  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double between(double low, double high) { return low + (high - low) * unit(); }
  // Uniform integer in [0, n).
  int below(int n) { return static_cast<int>(unit() * n); }
};

// A meandering channel line. A main stem gives its centre row for each column and flows
// towards the last column; a tributary gives its centre column for each row of its span
// and joins the main stem at one end of the span.
struct Channel {
  bool along_columns = true;
  int first = 0;  // span of the index (column for the main stem, row for a tributary)
  int last = 0;
  std::vector<double> centre;
  std::vector<double> floor;  // channel floor elevation, metres
};

// Value noise: random values on a coarse lattice, smoothly interpolated.
struct Noise {
  int spacing = 1;
  int lattice_cols = 0;
  std::vector<float> lattice;
  std::vector<int> cell_row, cell_col;        // lattice cell of each grid row and column
  std::vector<float> weight_row, weight_col;  // smoothstep weight within the lattice cell
};

struct Terrain {
  int cols = 0;
  int rows = 0;
  double base = 0;    // lowest base level, metres
  double relief = 0;  // height range of the terrain, metres
  double valley_width = 0;
  std::vector<float> trend_row, trend_col;
  std::vector<std::vector<float>> ridge_row, ridge_col;
  std::vector<Noise> noise;
  std::vector<Channel> channels;
  std::vector<int> band_left, band_right, band_top, band_bottom;  // no-data border widths
};

double smoothstep(double t) {
  return t * t * (3 - 2 * t);
}

Noise make_noise(Random& random, int cols, int rows, int spacing) {
  Noise noise;
  noise.spacing = spacing;
  noise.lattice_cols = cols / spacing + 2;
  const int lattice_rows = rows / spacing + 2;
  noise.lattice.resize(static_cast<std::size_t>(noise.lattice_cols) * lattice_rows);
  for (float& value : noise.lattice) value = static_cast<float>(random.unit());
  auto place = [spacing](int n, std::vector<int>& cell, std::vector<float>& weight) {
    cell.resize(n);
    weight.resize(n);
    for (int i = 0; i < n; ++i) {
      cell[i] = i / spacing;
      weight[i] = static_cast<float>(smoothstep(static_cast<double>(i % spacing) / spacing));
    }
  };
  place(rows, noise.cell_row, noise.weight_row);
  place(cols, noise.cell_col, noise.weight_col);
  return noise;
}

float noise_at(const Noise& noise, int row, int col) {
  const std::size_t top =
      static_cast<std::size_t>(noise.cell_row[row]) * noise.lattice_cols + noise.cell_col[col];
  const std::size_t bottom = top + noise.lattice_cols;
  const float wx = noise.weight_col[col];
  const float wy = noise.weight_row[row];
  const float upper = noise.lattice[top] + wx * (noise.lattice[top + 1] - noise.lattice[top]);
  const float lower =
      noise.lattice[bottom] + wx * (noise.lattice[bottom + 1] - noise.lattice[bottom]);
  return upper + wy * (lower - upper);
}

// Ragged widths of the no-data band along one edge: a random walk between 1 and 5 cells.
std::vector<int> make_band(Random& random, int length) {
  std::vector<int> width(length);
  int current = 1 + random.below(5);
  for (int& w : width) {
    current = std::clamp(current + random.below(3) - 1, 1, 5);
    w = current;
  }
  return width;
}

// Sum of two sines around a mean, the shape of a meander.
std::vector<double> meander(Random& random, int length, double mean, double amplitude) {
  const double period1 = random.between(0.3, 0.7) * length;
  const double period2 = random.between(0.08, 0.2) * length;
  const double phase1 = random.between(0, 2 * std::numbers::pi);
  const double phase2 = random.between(0, 2 * std::numbers::pi);
  std::vector<double> centre(length);
  for (int i = 0; i < length; ++i) {
    centre[i] = mean + amplitude * (0.75 * std::sin(2 * std::numbers::pi * i / period1 + phase1) +
                                    0.25 * std::sin(2 * std::numbers::pi * i / period2 + phase2));
  }
  return centre;
}

Channel make_main_stem(Random& random, const Terrain& terrain) {
  Channel stem;
  stem.along_columns = true;
  stem.first = 0;
  stem.last = terrain.cols - 1;
  stem.centre = meander(random, terrain.cols, 0.55 * terrain.rows, 0.08 * terrain.rows);
  stem.floor.resize(terrain.cols);
  for (int c = 0; c < terrain.cols; ++c) {
    const double upstream = 1.0 - static_cast<double>(c) / terrain.cols;
    stem.floor[c] = terrain.base - 20 + 0.12 * terrain.relief * upstream;
  }
  return stem;
}

// A tributary from the top (from_top) or bottom edge down or up to the main stem.
Channel make_tributary(Random& random, const Terrain& terrain, const Channel& stem, double column,
                       double amplitude, bool from_top) {
  Channel tributary;
  tributary.along_columns = false;
  tributary.centre = meander(random, terrain.rows, column, amplitude);
  auto stem_row_at = [&](int row) {
    const int c =
        std::clamp(static_cast<int>(std::lround(tributary.centre[row])), 0, terrain.cols - 1);
    return stem.centre[c];
  };
  int join = from_top ? 0 : terrain.rows - 1;
  if (from_top) {
    while (join < terrain.rows - 1 && join < stem_row_at(join)) ++join;
    tributary.first = 0;
    tributary.last = join;
  } else {
    while (join > 0 && join > stem_row_at(join)) --join;
    tributary.first = join;
    tributary.last = terrain.rows - 1;
  }
  const int join_col =
      std::clamp(static_cast<int>(std::lround(tributary.centre[join])), 0, terrain.cols - 1);
  tributary.floor.resize(terrain.rows);
  for (int r = 0; r < terrain.rows; ++r) {
    const double distance = std::abs(r - join) / static_cast<double>(terrain.rows);
    tributary.floor[r] = stem.floor[join_col] + 0.1 * terrain.relief * distance;
  }
  return tributary;
}

Terrain make_terrain(Random& random, int cols, int rows) {
  Terrain terrain;
  terrain.cols = cols;
  terrain.rows = rows;
  const int extent = std::min(cols, rows);
  const double extent_km = extent * kCellsize / 1000.0;
  terrain.base = 200;
  terrain.relief = std::clamp(40.0 * extent_km, 80.0, 1500.0);
  terrain.valley_width = std::clamp(extent / 40.0, 3.0, 60.0);

  // Regional slope: higher upstream (low columns) and away from the main stem's mean row.
  terrain.trend_col.resize(cols);
  for (int c = 0; c < cols; ++c) {
    terrain.trend_col[c] = static_cast<float>(0.5 * (1.0 - static_cast<double>(c) / cols));
  }
  terrain.trend_row.resize(rows);
  for (int r = 0; r < rows; ++r) {
    terrain.trend_row[r] =
        static_cast<float>(0.5 * std::min(1.0, std::abs(r - 0.55 * rows) / (0.5 * rows)));
  }
  // Ridges: products of sines across the basin, each term a table per row and per column.
  for (int k = 0; k < 3; ++k) {
    const double wavelength = extent / random.between(2.0, 7.0);
    const double row_phase = random.between(0, 2 * std::numbers::pi);
    const double col_phase = random.between(0, 2 * std::numbers::pi);
    std::vector<float> by_row(rows), by_col(cols);
    for (int r = 0; r < rows; ++r) {
      by_row[r] = static_cast<float>(std::sin(2 * std::numbers::pi * r / wavelength + row_phase));
    }
    for (int c = 0; c < cols; ++c) {
      by_col[c] = static_cast<float>(std::sin(2 * std::numbers::pi * c / wavelength + col_phase));
    }
    terrain.ridge_row.push_back(std::move(by_row));
    terrain.ridge_col.push_back(std::move(by_col));
  }
  terrain.noise.push_back(make_noise(random, cols, rows, std::max(4, extent / 8)));
  terrain.noise.push_back(make_noise(random, cols, rows, std::max(4, extent / 32)));

  terrain.band_left = make_band(random, rows);
  terrain.band_right = make_band(random, rows);
  terrain.band_top = make_band(random, cols);
  terrain.band_bottom = make_band(random, cols);

  terrain.channels.push_back(make_main_stem(random, terrain));
  const int tributaries = std::clamp(cols / 600 + 2, 3, 20);
  const double spacing = static_cast<double>(cols) / tributaries;
  const double amplitude = std::clamp(0.2 * spacing, 2.0, 150.0);
  for (int t = 0; t < tributaries; ++t) {
    const double column = (t + random.between(0.3, 0.7)) * spacing;
    terrain.channels.push_back(
        make_tributary(random, terrain, terrain.channels.front(), column, amplitude, t % 2 == 0));
  }
  return terrain;
}

bool is_data(const Terrain& terrain, int row, int col) {
  return col >= terrain.band_left[row] && col < terrain.cols - terrain.band_right[row] &&
         row >= terrain.band_top[col] && row < terrain.rows - terrain.band_bottom[col];
}

// Elevation in hundredths of a metre, as written to the grid, or kNoData.
long elevation(const Terrain& terrain, int row, int col) {
  if (!is_data(terrain, row, col)) return kNoData;
  float ridges = 0;
  for (std::size_t k = 0; k < terrain.ridge_row.size(); ++k) {
    ridges += terrain.ridge_row[k][row] * terrain.ridge_col[k][col];
  }
  ridges = 0.5f + ridges / (2.0f * static_cast<float>(terrain.ridge_row.size()));
  const float noise =
      0.7f * noise_at(terrain.noise[0], row, col) + 0.3f * noise_at(terrain.noise[1], row, col);
  double height =
      terrain.base + terrain.relief * (0.7 * (terrain.trend_row[row] + terrain.trend_col[col]) +
                                       0.4 * ridges + 0.25 * noise);
  // Each channel cuts a valley whose sides rise with the distance from its centre line.
  const double rise = 0.15 * terrain.relief;
  for (const Channel& channel : terrain.channels) {
    const int index = channel.along_columns ? col : row;
    if (index < channel.first || index > channel.last) continue;
    const double distance = std::abs((channel.along_columns ? row : col) - channel.centre[index]) /
                            terrain.valley_width;
    height = std::min(height, channel.floor[index] + rise * distance * (1 + distance));
  }
  return std::lround(height * 100);
}

// Buffered output with hand-made number formatting: the grids are large, and one formatted
// write per value would dominate the generator's time.
class Output {
 public:
  explicit Output(const std::filesystem::path& path) : path_(path.string()) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) fail("cannot create " + path_);
    buffer_.reserve(kCapacity + kSlack);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (file_ != nullptr) std::fclose(file_);
  }

  void text(std::string_view s) {
    buffer_.insert(buffer_.end(), s.begin(), s.end());
    drain_if_full();
  }
  void integer(long value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    buffer_.insert(buffer_.end(), digits, result.ptr);
    drain_if_full();
  }
  // Writes scaled / 10^decimals with exactly that many decimals, e.g. (52317, 2) as 523.17.
  void fixed(long scaled, int decimals) {
    if (scaled < 0) buffer_.push_back('-');
    const long magnitude = std::labs(scaled);
    long unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    integer(magnitude / unit);
    buffer_.push_back('.');
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, magnitude % unit + unit);
    buffer_.insert(buffer_.end(), digits + 1, result.ptr);  // the leading 1 keeps the zeros
    drain_if_full();
  }
  void close() {
    drain();
    const bool failed = std::ferror(file_) != 0;
    if (std::fclose(file_) != 0 || failed) fail("cannot write " + path_);
    file_ = nullptr;
  }

 private:
  static constexpr std::size_t kCapacity = std::size_t{8} << 20;
  static constexpr std::size_t kSlack = 4096;

  void drain_if_full() {
    if (buffer_.size() >= kCapacity) drain();
  }
  void drain() {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      fail("cannot write " + path_);
    }
    buffer_.clear();
  }

  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
};

template <std::size_t N>
std::string_view pick(Random& random, const std::array<std::string_view, N>& choices) {
  return choices[random.below(static_cast<int>(N))];
}

// A header name in a random case: as written, in capitals, or with a capital first letter.
std::string in_random_case(Random& random, std::string_view name) {
  std::string text(name);
  const int style = random.below(3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (style == 1 || (style == 2 && i == 0)) {
      text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
  }
  return text;
}

// Keywords in other words than the header's names; the names of the other items are among
// them. The centre origin's names, dx and dy are not: they mean something of their own
// in a header of the usual names.
constexpr std::array<std::string_view, 14> kOtherKeywords = {
    "a",      "Columns", "rows_count", "x", "LEFT",  "bottom", "size",
    "nodata", "item",    "NCOL",       "#", "nrows", "ncols",  "cell-size"};
constexpr std::array<std::string_view, 8> kNumberKeywords = {"1",   "6",  "-2",  "3.5",
                                                             "1e3", "+7", "007", "-0.25E-1"};

// The header's six items as a legacy file may write them, with the values of the usual
// header in other notations of the same numbers.
std::string varied_header(std::uint64_t seed, const Terrain& terrain) {
  static_assert(kXllcorner == 500000 && kYllcorner == 4100000 && kCellsize == 10 &&
                kNoData == -9999);
  Random random{seed ^ 0x6a09e667f3bcc908ULL};
  const std::string ncols = std::to_string(terrain.cols);
  const std::string nrows = std::to_string(terrain.rows);
  const std::array<std::string, 6> values = {
      std::string(pick(random, std::array<std::string_view, 3>{"", "+", "0"})) + ncols,
      std::string(pick(random, std::array<std::string_view, 3>{"", "+", "00"})) + nrows,
      std::string(pick(random, std::array<std::string_view, 6>{"500000.0", "500000", "+500000",
                                                               "5e5", "5.0E+05", "5000000e-1"})),
      std::string(pick(random, std::array<std::string_view, 5>{"4100000.0", "4.1e6", "41E5",
                                                               "+4100000.00", "4100000"})),
      std::string(
          pick(random, std::array<std::string_view, 5>{"10.0", "10", "1e1", "+10.000", "100E-1"})),
      std::string(pick(random, std::array<std::string_view, 5>{"-9999", "-9999.0", "-9.999e3",
                                                               "-9.999E+03", "-0.9999e4"}))};
  constexpr std::array<std::string_view, 6> kNames = {"ncols",     "nrows",    "xllcorner",
                                                      "yllcorner", "cellsize", "NODATA_value"};
  // The usual names, names mixed with other words and numbers, numbers only, or other
  // words only.
  const int vocabulary = random.below(20);
  std::array<std::string, 6> keywords;
  for (int item = 0; item < 6; ++item) {
    int kind = vocabulary < 6 ? 0 : vocabulary < 14 ? random.below(4) : vocabulary < 17 ? 3 : 2;
    // A header of the usual names now and then has a number for its sixth keyword.
    if (vocabulary < 6 && item == 5 && random.below(5) == 0) kind = 3;
    keywords[item] = kind <= 1   ? in_random_case(random, kNames[item])
                     : kind == 2 ? std::string(pick(random, kOtherKeywords))
                                 : std::string(pick(random, kNumberKeywords));
  }
  // One item a line, all on one line, or line breaks anywhere between the tokens, keyword
  // and value included; blank lines (empty or of blanks) now and then; LF or CRLF.
  const int layout = random.below(3);
  const std::string line_end = random.below(4) == 0 ? "\r\n" : "\n";
  const bool blank_lines = random.below(3) == 0;
  constexpr std::array<std::string_view, 4> kBlanks = {" ", "  ", "\t", " \t "};
  std::string text;
  for (int token = 0; token < 12; ++token) {
    if (token > 0) {
      const bool line_break = layout == 0   ? token % 2 == 0
                              : layout == 1 ? false
                                            : random.below(3) == 0;
      if (line_break) {
        text += line_end;
        if (blank_lines && random.below(3) == 0) {
          text += std::string(random.below(2) == 0 ? "" : " \t") + line_end;
        }
      } else {
        text += pick(random, kBlanks);
      }
    }
    text += token % 2 == 0 ? keywords[token / 2] : values[token / 2];
  }
  return text + line_end;
}

void write_grid(const Terrain& terrain, const Options& options, const std::filesystem::path& path) {
  Output out(path);
  if (options.vary_header) {
    out.text(varied_header(options.seed, terrain));
  } else {
    out.text("ncols ");
    out.integer(terrain.cols);
    out.text("\nnrows ");
    out.integer(terrain.rows);
    out.text("\nxllcorner ");
    out.fixed(std::lround(kXllcorner * 10), 1);
    out.text("\nyllcorner ");
    out.fixed(std::lround(kYllcorner * 10), 1);
    out.text("\ncellsize ");
    out.fixed(std::lround(kCellsize * 10), 1);
    out.text("\nNODATA_value ");
    out.integer(kNoData);
    out.text("\n");
  }
  for (int r = 0; r < terrain.rows; ++r) {
    for (int c = 0; c < terrain.cols; ++c) {
      if (c > 0) out.text(" ");
      const long value = elevation(terrain, r, c);
      if (value == kNoData) {
        out.integer(kNoData);
      } else {
        out.fixed(value, 2);
      }
    }
    out.text("\n");
  }
  out.close();
}

std::uint64_t cell_key(int row, int col, int cols) {
  return static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(cols) +
         static_cast<std::uint64_t>(col);
}

// The channels' cells on the data area, sorted in row-major order. Gaps between the
// rounded centres of neighbouring steps are filled so each channel is 4-connected.
std::vector<std::uint64_t> stream_cells(const Terrain& terrain) {
  std::vector<std::uint64_t> cells;
  auto add = [&](int row, int col) {
    if (row >= 0 && row < terrain.rows && col >= 0 && col < terrain.cols &&
        is_data(terrain, row, col)) {
      cells.push_back(cell_key(row, col, terrain.cols));
    }
  };
  for (const Channel& channel : terrain.channels) {
    long previous = std::lround(channel.centre[channel.first]);
    for (int index = channel.first; index <= channel.last; ++index) {
      const long across = std::lround(channel.centre[index]);
      for (long a = std::min(previous, across); a <= std::max(previous, across); ++a) {
        if (channel.along_columns) {
          add(static_cast<int>(a), index);
        } else {
          add(index, static_cast<int>(a));
        }
      }
      previous = across;
    }
  }
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

void write_streams(const std::vector<std::uint64_t>& cells, int cols,
                   const std::filesystem::path& path) {
  Output out(path);
  out.text("col row\n");
  for (const std::uint64_t key : cells) {
    out.integer(static_cast<long>(key % static_cast<std::uint64_t>(cols)));
    out.text(" ");
    out.integer(static_cast<long>(key / static_cast<std::uint64_t>(cols)));
    out.text("\n");
  }
  out.close();
}

struct Cell {
  int row;
  int col;
};

struct Road {
  int id = 0;
  int width_cm = 0;
  int ditch_cm = 0;
  std::vector<Cell> cells;
};

// The cells from one polyline vertex to the next, 8-connected, without the start.
std::vector<Cell> line_cells(Cell from, Cell to) {
  std::vector<Cell> cells;
  const int dc = std::abs(to.col - from.col);
  const int dr = -std::abs(to.row - from.row);
  const int step_c = from.col < to.col ? 1 : -1;
  const int step_r = from.row < to.row ? 1 : -1;
  int error = dc + dr;
  Cell at = from;
  while (at.col != to.col || at.row != to.row) {
    const int twice = 2 * error;
    if (twice >= dr) {
      error += dr;
      at.col += step_c;
    }
    if (twice <= dc) {
      error += dc;
      at.row += step_r;
    }
    cells.push_back(at);
  }
  return cells;
}

// Lays out the roads, keeping count of the records on each cell so none gets more than
// the tool accepts.
class RoadNetwork {
 public:
  RoadNetwork(const Terrain& terrain, const std::vector<std::uint64_t>& streams, Random& random,
              int max_length)
      : terrain_(terrain), streams_(streams), random_(random), max_length_(max_length) {}

  Road make_road(int id) {
    Road road;
    road.id = id;
    road.width_cm = 350 + random_.below(450);
    road.ditch_cm = 30 + random_.below(60);
    const double log_min = std::log(static_cast<double>(kMinRoadCells));
    const double log_max = std::log(static_cast<double>(max_length_) + 1);
    // Lengths spread evenly on a log scale: many short roads, a few long ones.
    const std::size_t target = std::max<std::size_t>(
        kMinRoadCells, static_cast<std::size_t>(std::exp(random_.between(log_min, log_max))));
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const Cell start = random_start();
      if (!usable(start)) continue;
      road.cells = walk(start, target);
      if (road.cells.size() >= kMinRoadCells) return road;
      for (const Cell cell : road.cells) --records_[key(cell)];
    }
    fail("no room for road " + std::to_string(id) + ": the grid is too small or too crowded");
  }

 private:
  static constexpr int kTurnTries = 16;

  std::uint64_t key(Cell cell) const { return cell_key(cell.row, cell.col, terrain_.cols); }

  // Half the roads start in a valley, near a channel, as roads tend to follow and cross
  // valleys; the others start anywhere.
  Cell random_start() {
    if (!streams_.empty() && random_.unit() < 0.5) {
      const std::uint64_t channel = streams_[random_.below(static_cast<int>(streams_.size()))];
      const int reach = static_cast<int>(terrain_.valley_width);
      const int row = static_cast<int>(channel / static_cast<std::uint64_t>(terrain_.cols));
      const int col = static_cast<int>(channel % static_cast<std::uint64_t>(terrain_.cols));
      const int row_offset = random_.below(2 * reach + 1) - reach;
      const int col_offset = random_.below(2 * reach + 1) - reach;
      return Cell{row + row_offset, col + col_offset};
    }
    const int row = random_.below(terrain_.rows);
    return Cell{row, random_.below(terrain_.cols)};
  }

  bool usable(Cell cell) const {
    if (cell.row < 0 || cell.row >= terrain_.rows || cell.col < 0 || cell.col >= terrain_.cols) {
      return false;
    }
    if (!is_data(terrain_, cell.row, cell.col)) return false;
    const auto found = records_.find(key(cell));
    return found == records_.end() || found->second < kMaxRecordsPerCell;
  }

  void take(std::vector<Cell>& cells, Cell cell) {
    ++records_[key(cell)];
    cells.push_back(cell);
  }

  // A random walk from vertex to vertex with gentle turns; when the way ahead leaves the
  // data area or meets a full cell, sharper turns are tried, and the walk ends when none fits.
  std::vector<Cell> walk(Cell start, std::size_t target) {
    std::vector<Cell> cells;
    take(cells, start);
    double heading = random_.between(0, 2 * std::numbers::pi);
    while (cells.size() < target) {
      bool extended = false;
      for (int attempt = 0; attempt < kTurnTries && !extended; ++attempt) {
        const double spread = 0.6 + std::numbers::pi * attempt / kTurnTries;
        const double turned = heading + random_.between(-spread, spread);
        const double length = 6 + random_.below(30);
        const Cell vertex{
            static_cast<int>(std::lround(cells.back().row + length * std::sin(turned))),
            static_cast<int>(std::lround(cells.back().col + length * std::cos(turned)))};
        const std::vector<Cell> line = line_cells(cells.back(), vertex);
        if (!std::all_of(line.begin(), line.end(), [this](Cell c) { return usable(c); })) {
          continue;
        }
        for (const Cell cell : line) {
          if (cells.size() == target) break;
          take(cells, cell);
        }
        heading = turned;
        extended = true;
      }
      if (!extended) break;
    }
    return cells;
  }

  const Terrain& terrain_;
  const std::vector<std::uint64_t>& streams_;
  Random& random_;
  int max_length_;
  std::unordered_map<std::uint64_t, int> records_;
};

// Ids 1..segments; when there are ten or more, three ids between them are left out so the
// tool's report of missing ids has something to say. The largest id is always present.
std::vector<int> road_ids(Random& random, int segments) {
  std::vector<int> ids;
  for (int id = 1; id <= segments; ++id) ids.push_back(id);
  if (segments >= 10) {
    for (int gap = 0; gap < 3; ++gap) {
      ids.erase(ids.begin() + 1 + random.below(static_cast<int>(ids.size()) - 2));
    }
  }
  return ids;
}

// One record per road cell: column, row, id, then the road's width (m), the length of the
// step onto the cell (m), the slope of that step (rise over run) and the ditch depth (m).
void write_roads(const Terrain& terrain, const std::vector<Road>& roads, int max_id,
                 const std::filesystem::path& path) {
  Output out(path);
  out.text("col row id width length slope ditch_depth\n");
  for (const Road& road : roads) {
    const int id = max_id > 0 ? (road.id - 1) % max_id + 1 : road.id;
    for (std::size_t i = 0; i < road.cells.size(); ++i) {
      const Cell cell = road.cells[i];
      // Length and slope of the step from the previous cell (from the next for the first).
      const Cell other = road.cells[i > 0 ? i - 1 : 1];
      const bool diagonal = other.row != cell.row && other.col != cell.col;
      const long length_cm = std::lround(kCellsize * (diagonal ? std::numbers::sqrt2 : 1.0) * 100);
      const long rise_cm = std::labs(elevation(terrain, cell.row, cell.col) -
                                     elevation(terrain, other.row, other.col));
      out.integer(cell.col);
      out.text(" ");
      out.integer(cell.row);
      out.text(" ");
      out.integer(id);
      out.text(" ");
      out.fixed(road.width_cm, 2);
      out.text(" ");
      out.fixed(length_cm, 2);
      out.text(" ");
      out.fixed(std::lround(10000.0 * static_cast<double>(rise_cm) / length_cm), 4);
      out.text(" ");
      out.fixed(road.ditch_cm + static_cast<long>(i % 7) - 3, 2);
      out.text("\n");
    }
  }
  out.close();
}

int crossing_roads(const std::vector<Road>& roads, const std::vector<std::uint64_t>& streams,
                   int cols) {
  return static_cast<int>(std::count_if(roads.begin(), roads.end(), [&](const Road& road) {
    return std::any_of(road.cells.begin(), road.cells.end(), [&](Cell cell) {
      return std::binary_search(streams.begin(), streams.end(), cell_key(cell.row, cell.col, cols));
    });
  }));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  const std::filesystem::path outdir(options.outdir);
  std::error_code error;
  std::filesystem::create_directories(outdir, error);
  if (error) fail("cannot create directory " + options.outdir + ": " + error.message());

  Random random{options.seed};
  const Terrain terrain = make_terrain(random, options.cols, options.rows);
  const std::vector<std::uint64_t> streams = stream_cells(terrain);

  RoadNetwork network(terrain, streams, random, options.max_length);
  std::vector<Road> roads;
  std::size_t records = 0;
  for (const int id : road_ids(random, options.segments)) {
    roads.push_back(network.make_road(id));
    records += roads.back().cells.size();
  }

  write_grid(terrain, options, outdir / "dem.asc");
  write_streams(streams, terrain.cols, outdir / "streams.txt");
  write_roads(terrain, roads, options.max_id, outdir / "roads.txt");
  std::fprintf(stderr,
               "gen_basin: %dx%d basin in %s: %zu stream cells, %zu roads (%d cross a stream), "
               "%zu road records\n",
               options.cols, options.rows, options.outdir.c_str(), streams.size(), roads.size(),
               crossing_roads(roads, streams, terrain.cols), records);
  return 0;
}
