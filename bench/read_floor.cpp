// The least work a run of sinkmark does on a basin: convert every value of the elevation
// grid on every usable core, then write a feature class raster of the same size (two bytes
// per cell and a line end per row) to a file; with a road map, also convert its records'
// seven fields on every core and write them again in the tagged road map's fixed columns.
// Once both are written, each is synced to the disk with its directory, as the tool's outputs
// must be before they replace earlier files. Its time is the floor against which the benchmark
// measures the whole run.
//
// usage: read_floor GRID RASTER [ROADS ROADS_OUT]
//
// The threads are SINKMARK_THREADS when it is set, otherwise the processors the process may
// run on. Each thread reads its own chunks of the grid with pread into one bounded buffer;
// the file is neither read whole nor mapped. The phase times go to standard error as
// "read_floor: timing: PHASE SECONDS s" lines.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/numbers.hpp"

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
// Bytes read past a chunk's end, to finish the value that begins before it.
constexpr std::size_t kTail = 4096;
// The header's six keywords and values lie within this many bytes of the start.
constexpr std::size_t kHeaderWindow = 64 * 1024;
constexpr int kHeaderTokens = 12;
constexpr std::size_t kRasterBlock = std::size_t{1} << 20;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "read_floor: %s\n", message.c_str());
  std::exit(1);
}

bool is_space(char c) {
  return c == ' ' || static_cast<unsigned char>(c - 9) < 5;
}

unsigned thread_count() {
  if (const char* text = std::getenv("SINKMARK_THREADS")) {
    unsigned count = 0;
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, count);
    if (result.ec != std::errc() || result.ptr != end || count < 1 || count > 1024) {
      fail(std::string("SINKMARK_THREADS: expected a whole number from 1 to 1024, found \"") +
           text + "\"");
    }
    return count;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

std::size_t read_at(int descriptor, char* into, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(descriptor, into + got, size - got, static_cast<off_t>(offset + got));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(std::string("cannot read the grid: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return got;
}

struct GridHeader {
  long long ncols = 0;
  long long nrows = 0;
  std::array<float, 4> reals{};  // xllcorner, yllcorner, cellsize, NODATA_value
  // Where the values begin: the first byte after the header's last token.
  std::uint64_t values_offset = 0;
};

// The header items are taken by position: six keywords, each followed by its value.
GridHeader read_header(int descriptor) {
  std::vector<char> window(kHeaderWindow);
  const std::size_t size = read_at(descriptor, window.data(), window.size(), 0);
  GridHeader header;
  std::size_t p = 0;
  for (int token = 0; token < kHeaderTokens; ++token) {
    while (p < size && is_space(window[p])) ++p;
    const std::size_t start = p;
    while (p < size && !is_space(window[p])) ++p;
    if (p == size) fail("the grid header does not end within its first 64 KiB");
    if (token % 2 == 0) continue;
    const char* first = window.data() + start;
    const char* last = window.data() + p;
    const int item = token / 2;
    const auto result =
        item < 2 ? std::from_chars(first, last, item == 0 ? header.ncols : header.nrows)
                 : std::from_chars(first, last, header.reals[static_cast<std::size_t>(item - 2)]);
    if (result.ec != std::errc() || result.ptr != last) fail("a header value is not a number");
  }
  header.values_offset = p;
  return header;
}

// What one thread found in its chunks; a cache line each, so that threads do not share one.
struct alignas(64) Tally {
  std::uint64_t values = 0;
  std::uint64_t unparsed = 0;
  double sum = 0;
};

// Chunk k holds the values that begin in [values_offset + k * kChunk, + kChunk); the byte
// before it tells whether its first bytes end a value of the chunk before.
class ValueScan {
 public:
  ValueScan(int descriptor, std::uint64_t begin, std::uint64_t end)
      : descriptor_(descriptor), begin_(begin), end_(end) {}

  void work(Tally& tally) {
    std::vector<char> buffer(1 + kChunk + kTail);
    for (;;) {
      const std::uint64_t chunk = next_.fetch_add(1);
      const std::uint64_t first = begin_ + chunk * kChunk;
      if (first >= end_) return;
      scan_chunk(buffer, first, tally);
    }
  }

 private:
  void scan_chunk(std::vector<char>& buffer, std::uint64_t first, Tally& total) const {
    const std::uint64_t from = first - 1;  // the header's last byte at least lies before
    const std::size_t got = read_at(descriptor_, buffer.data(), buffer.size(), from);
    const char* const data = buffer.data();
    const char* const limit = data + got;
    const char* const owned_end = data + std::min<std::uint64_t>(1 + kChunk, end_ - from);
    // Kept apart from the buffer, so that the stores of the tally cannot alias its bytes.
    Tally tally;
    const char* p = data + 1;
    if (!is_space(data[0])) {
      while (p < limit && !is_space(*p)) ++p;
    }
    for (;;) {
      while (p < owned_end && is_space(*p)) ++p;
      if (p >= owned_end) break;
      const char* const start = p;
      while (p < limit && !is_space(*p)) ++p;
      if (p == limit && got == buffer.size()) fail("a value longer than 4096 bytes");
      // The tool's own conversion of a short decimal, then from_chars.
      float value = 0;
      if (!sinkmark::parse_short_decimal(start, p, value)) {
        const auto result = std::from_chars(start, p, value);
        if (result.ec != std::errc() || result.ptr != p) ++tally.unparsed;
      }
      tally.sum += value;
      ++tally.values;
    }
    total.values += tally.values;
    total.unparsed += tally.unparsed;
    total.sum += tally.sum;
  }

  int descriptor_;
  std::uint64_t begin_;
  std::uint64_t end_;
  std::atomic<std::uint64_t> next_{0};
};

Tally scan_values(int descriptor, const GridHeader& header, unsigned threads) {
  const off_t size = lseek(descriptor, 0, SEEK_END);
  if (size < 0) fail(std::string("cannot find the grid's size: ") + std::strerror(errno));
  ValueScan scan(descriptor, header.values_offset, static_cast<std::uint64_t>(size));
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < threads; ++i) {
    helpers.emplace_back([&scan, &tallies, i] { scan.work(tallies[i]); });
  }
  scan.work(tallies[0]);
  for (std::thread& helper : helpers) helper.join();
  Tally total;
  for (const Tally& tally : tallies) {
    total.values += tally.values;
    total.unparsed += tally.unparsed;
    total.sum += tally.sum;
  }
  return total;
}

// Syncs a written file and the directory of its name to the disk and closes it; a file
// system that cannot sync counts as synced.
void sync_and_close(int descriptor, const char* path) {
  const auto synced = [](int file) {
    return fsync(file) == 0 || errno == EINVAL || errno == ENOTSUP;
  };
  if (!synced(descriptor) || close(descriptor) != 0) {
    fail(std::string("cannot write ") + path + ": " + std::strerror(errno));
  }
  std::string directory(path);
  const std::size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
  const int opened = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0 || !synced(opened) || close(opened) != 0) {
    fail("cannot sync the directory " + directory + ": " + std::strerror(errno));
  }
}

void write_all(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(descriptor, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(std::string("cannot write the raster: ") + std::strerror(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The raster: a six-line header, then per row "0 " per cell and a line end, written from
// one block of whole rows (about 1 MiB, or a single row when rows are longer); returns the
// open file.
int write_raster(const GridHeader& header, const char* path) {
  const int descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) fail(std::string("cannot create ") + path + ": " + std::strerror(errno));
  char text[512];
  const int length = std::snprintf(
      text, sizeof text,
      "ncols %lld\nnrows %lld\nxllcorner %f\nyllcorner %f\ncellsize %f\nNODATA_value 0\n",
      header.ncols, header.nrows, static_cast<double>(header.reals[0]),
      static_cast<double>(header.reals[1]), static_cast<double>(header.reals[2]));
  write_all(descriptor, text, static_cast<std::size_t>(length));
  std::string row(2 * static_cast<std::size_t>(std::max(0LL, header.ncols)) + 1, ' ');
  for (std::size_t i = 0; i + 1 < row.size(); i += 2) row[i] = '0';
  row.back() = '\n';
  const std::uint64_t nrows = static_cast<std::uint64_t>(std::max(0LL, header.nrows));
  const std::uint64_t block_rows =
      std::min<std::uint64_t>(nrows, std::max<std::size_t>(kRasterBlock / row.size(), 1));
  std::string block;
  for (std::uint64_t r = 0; r < block_rows; ++r) block += row;
  for (std::uint64_t left = nrows; left > 0;) {
    const std::uint64_t rows = std::min(left, block_rows);
    write_all(descriptor, block.data(), static_cast<std::size_t>(rows) * row.size());
    left -= rows;
  }
  return descriptor;
}

// The road map's records as the tagged road map's lines, made by the threads in blocks of
// about 1 MiB of the road map, each read with pread, and written in order as they are done.
constexpr std::size_t kRoadBlock = std::size_t{1} << 20;

char* put_padded(char* out, const char* field, const char* end, int width) {
  for (std::ptrdiff_t pad = width - (end - field); pad > 0; --pad) *out++ = ' ';
  return std::copy(field, end, out);
}

// Converts and formats the records of the lines in [p, last).
std::uint64_t format_records(const char* p, const char* last, std::string& out) {
  static constexpr std::array<int, 7> kWidths = {4, 4, 4, 12, 10, 10, 10};
  std::array<char, 8 * sinkmark::FIXED_TEXT> line{};
  std::array<char, sinkmark::FIXED_TEXT> field{};
  std::uint64_t records = 0;
  while (p < last) {
    char* o = line.data();
    for (std::size_t i = 0; i < kWidths.size(); ++i) {
      while (p < last && *p != '\n' && is_space(*p)) ++p;
      const char* const start = p;
      while (p < last && !is_space(*p)) ++p;
      if (i < 3) {
        int value = 0;
        std::from_chars(start, p, value);
        o = put_padded(o, field.data(), std::to_chars(field.data(), field.data() + 12, value).ptr,
                       kWidths[i]);
      } else {
        float value = 0;
        if (!sinkmark::parse_short_decimal(start, p, value)) std::from_chars(start, p, value);
        o = put_padded(o, field.data(), sinkmark::format_fixed(field.data(), value, 4), kWidths[i]);
      }
    }
    *o++ = '\n';
    while (p < last && *p++ != '\n') {
    }
    out.append(line.data(), o);
    ++records;
  }
  return records;
}

struct RoadBlock {
  std::string text;
  std::uint64_t records = 0;
  std::atomic<bool> ready{false};
};

// The lines that begin in [first, first + kRoadBlock) of the file, after the header line.
void format_block(int descriptor, std::uint64_t first, std::uint64_t end, RoadBlock& block) {
  std::vector<char> buffer(1 + kRoadBlock + kTail);
  const std::size_t got = read_at(descriptor, buffer.data(), buffer.size(), first - 1);
  const char* const data = buffer.data();
  const char* p = data + 1;
  if (data[0] != '\n') {
    while (p < data + got && *p != '\n') ++p;
    ++p;
  }
  const char* owned = data + std::min<std::uint64_t>(1 + kRoadBlock, end - first + 1);
  const char* last = owned;
  if (last > data && last < data + got && last[-1] != '\n') {
    while (last < data + got && *last != '\n') ++last;
    if (last == data + got && got == buffer.size()) fail("a road map line longer than 4096 bytes");
    if (last < data + got) ++last;
  }
  if (p < last) block.records = format_records(p, last, block.text);
  block.ready = true;
  block.ready.notify_one();
}

// Returns the records, and the open output in output.
std::uint64_t rewrite_roads(const char* in, const char* out, unsigned threads, int& output) {
  const int descriptor = open(in, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) fail(std::string("cannot open ") + in + ": " + std::strerror(errno));
  const off_t size = lseek(descriptor, 0, SEEK_END);
  if (size < 0) fail(std::string("cannot find the size of ") + in);
  std::string header(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), 4096), '\0');
  header.resize(read_at(descriptor, header.data(), header.size(), 0));
  header.resize(std::min(header.find('\n'), header.size() - 1) + 1);
  const std::uint64_t begin = header.size();
  const auto end = static_cast<std::uint64_t>(size);
  const std::uint64_t count = (end - begin + kRoadBlock - 1) / kRoadBlock;
  std::vector<RoadBlock> blocks(count);
  std::atomic<std::uint64_t> next{0};
  std::vector<std::thread> helpers;
  for (unsigned i = 0; i < threads; ++i) {
    helpers.emplace_back([&] {
      for (std::uint64_t b; (b = next.fetch_add(1)) < count;) {
        format_block(descriptor, begin + b * kRoadBlock, end, blocks[b]);
      }
    });
  }
  output = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) fail(std::string("cannot create ") + out + ": " + std::strerror(errno));
  write_all(output, header.data(), header.size());
  std::uint64_t records = 0;
  for (RoadBlock& block : blocks) {
    block.ready.wait(false);
    write_all(output, block.text.data(), block.text.size());
    records += block.records;
    std::string().swap(block.text);
  }
  for (std::thread& helper : helpers) helper.join();
  close(descriptor);
  return records;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fputs("usage: read_floor GRID RASTER [ROADS ROADS_OUT]\n", stderr);
    return 2;
  }
  const unsigned threads = thread_count();
  const auto start = std::chrono::steady_clock::now();
  const int grid = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (grid < 0) fail(std::string("cannot open ") + argv[1] + ": " + std::strerror(errno));
  const GridHeader header = read_header(grid);
  const Tally tally = scan_values(grid, header, threads);
  close(grid);
  const double values_seconds = seconds_since(start);
  const auto raster_start = std::chrono::steady_clock::now();
  const int raster = write_raster(header, argv[2]);
  const double raster_seconds = seconds_since(raster_start);
  std::fprintf(stderr, "read_floor: timing: grid values %.3f s\n", values_seconds);
  std::fprintf(stderr, "read_floor: timing: raster %.3f s\n", raster_seconds);
  int roads = -1;
  if (argc == 5) {
    const auto roads_start = std::chrono::steady_clock::now();
    const std::uint64_t records = rewrite_roads(argv[3], argv[4], threads, roads);
    std::fprintf(stderr, "read_floor: timing: road map %.3f s\n", seconds_since(roads_start));
    std::printf("%llu road records\n", static_cast<unsigned long long>(records));
  }
  const auto sync_start = std::chrono::steady_clock::now();
  sync_and_close(raster, argv[2]);
  if (roads >= 0) sync_and_close(roads, argv[4]);
  std::fprintf(stderr, "read_floor: timing: sync %.3f s\n", seconds_since(sync_start));
  std::printf("%llu values for %lld x %lld cells on %u threads, %llu not numbers, sum %.6g\n",
              static_cast<unsigned long long>(tally.values), header.ncols, header.nrows, threads,
              static_cast<unsigned long long>(tally.unparsed), tally.sum);
  return 0;
}
