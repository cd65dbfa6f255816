// The least work a run of sinkmark does on a basin: read and convert every value of the
// elevation grid, then write a feature class raster of the same size. Its time is the floor
// against which the benchmark measures the whole run.
//
// usage: read_floor GRID RASTER

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
// Room before each chunk for a number cut at the end of the previous one.
constexpr std::size_t kCarry = 4096;
constexpr std::size_t kAlignment = 64;
constexpr int kHeaderItems = 6;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "read_floor: %s\n", message.c_str());
  std::exit(1);
}

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// What the grid holds, gathered token by token: the header, then the values.
struct GridScan {
  long long tokens = 0;
  long long ncols = 0;
  long long nrows = 0;
  std::array<float, kHeaderItems> header{};
  long long values = 0;
  long long unparsed = 0;
  double sum = 0;
};

std::array<bool, 256> space_table() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = std::isspace(c) != 0;
  return table;
}

void take_token(GridScan& scan, std::string_view token) {
  const long long index = scan.tokens++;
  if (index < 2 * kHeaderItems) {
    if (index % 2 == 0) return;  // a header keyword: the item's position tells what it is
    const long long item = index / 2;
    if (item < 2) {
      std::from_chars(token.data(), token.data() + token.size(),
                      item == 0 ? scan.ncols : scan.nrows);
    } else {
      std::from_chars(token.data(), token.data() + token.size(), scan.header[item]);
    }
    return;
  }
  float value = 0;
  const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
  if (result.ec != std::errc() || result.ptr != token.data() + token.size()) ++scan.unparsed;
  scan.sum += value;
  ++scan.values;
}

GridScan scan_grid(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) fail(std::string("cannot open ") + path);
  std::setvbuf(file, nullptr, _IONBF, 0);  // the chunks are read straight into our buffer
  const std::unique_ptr<char, FreeDeleter> buffer(
      static_cast<char*>(std::aligned_alloc(kAlignment, kCarry + kChunk)));
  if (!buffer) fail("cannot allocate the read buffer");
  static const std::array<bool, 256> is_space = space_table();
  auto space = [](char c) { return is_space[static_cast<unsigned char>(c)]; };

  GridScan scan;
  char* const chunk = buffer.get() + kCarry;
  std::size_t carried = 0;
  for (;;) {
    const std::size_t read = std::fread(chunk, 1, kChunk, file);
    const bool at_end = read < kChunk;
    const char* p = chunk - carried;
    const char* const end = chunk + read;
    carried = 0;
    for (;;) {
      while (p < end && space(*p)) ++p;
      if (p == end) break;
      const char* const start = p;
      while (p < end && !space(*p)) ++p;
      if (p == end && !at_end) {  // the token may go on in the next chunk
        carried = static_cast<std::size_t>(end - start);
        if (carried > kCarry) fail("a token longer than 4096 characters");
        std::memmove(chunk - carried, start, carried);
        break;
      }
      take_token(scan, std::string_view(start, static_cast<std::size_t>(p - start)));
    }
    if (at_end) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) fail(std::string("cannot read ") + path);
  return scan;
}

// The raster: a six-line header, then per row one code and a blank per cell and a line end.
void write_raster(const GridScan& scan, const char* path) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) fail(std::string("cannot create ") + path);
  std::setvbuf(file, nullptr, _IOFBF, kChunk);
  std::fprintf(file, "ncols %lld\nnrows %lld\nxllcorner %f\nyllcorner %f\ncellsize %f\n",
               scan.ncols, scan.nrows, static_cast<double>(scan.header[2]),
               static_cast<double>(scan.header[3]), static_cast<double>(scan.header[4]));
  std::fputs("NODATA_value 0\n", file);
  std::string row(static_cast<std::size_t>(2 * std::max(0LL, scan.ncols)) + 1, ' ');
  for (std::size_t i = 0; i + 1 < row.size(); i += 2) row[i] = '0';
  row.back() = '\n';
  for (long long r = 0; r < scan.nrows; ++r) std::fwrite(row.data(), 1, row.size(), file);
  const bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed) fail(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: read_floor GRID RASTER\n", stderr);
    return 2;
  }
  const GridScan scan = scan_grid(argv[1]);
  write_raster(scan, argv[2]);
  std::printf("%lld values for %lld x %lld cells, %lld not numbers, sum %.6g\n", scan.values,
              scan.ncols, scan.nrows, scan.unparsed, scan.sum);
  return 0;
}
