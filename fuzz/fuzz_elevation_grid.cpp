// Fuzzes the elevation grid reader, fed from memory, and compares a reading in
// chunks of a few bytes, each read at its offset as a file's are, with one in
// large chunks read sequentially on one thread, as a pipe's are, so that chunk
// boundaries fall inside values, line ends and the header. The reading in
// small chunks goes the same way on any number of threads; it runs on three
// for one input in sixteen, and on one otherwise, as waking the others and
// passing chunks of a few bytes among them costs more than the rest of a
// small input. Both must give the same header
// and the same stop, or the same values on a few road cells. A complete
// reading must also hold, on those cells, the values that the file's tokens
// give.
//
// Input layout: one byte that picks the small chunks' size (1 to 32 bytes, its
// low five bits) and the threads (three when its top three bits are set and
// its lowest bit is clear, so with chunks of an odd size), then the grid file.
#include <array>
#include <bit>
#include <exception>
#include <new>

#include "fuzz_support.hpp"
#include "input/grid_header.hpp"
#include "input/grid_values.hpp"

using namespace sinkmark_fuzz;

namespace {

constexpr const char* DEM = "dem.asc";
constexpr unsigned PARALLEL_THREADS = 3;
constexpr std::uint8_t THREADS_BITS = 0xe1;
constexpr std::uint8_t THREADS_SET = 0xe0;
constexpr std::size_t LARGEST_CHUNK = 32;

// What a reading of the grid gives: its header and then its stop, kept as
// thrown with a view of its message, or the value of each road cell as bits,
// so that -0 and 0 differ.
struct Outcome {
  sinkmark::GridHeader header;
  std::exception_ptr stop;
  std::string_view stop_text;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> values;
};

// Road cells at the grid's first and last cells, around 64, and in the middle.
void add_road_cells(sinkmark::BasinGrids& grids) {
  const std::uint64_t cells = grids.cell_count();
  std::array<std::uint64_t, 7> chosen = {0, 1, 63, 64, cells / 2, cells - 2, cells - 1};
  std::sort(chosen.begin(), chosen.end());
  const auto end = std::unique(chosen.begin(), chosen.end());
  const auto on_grid = std::lower_bound(chosen.begin(), end, cells);
  grids.roads.reserve(static_cast<std::size_t>(on_grid - chosen.begin()));
  for (auto cell = chosen.begin(); cell != on_grid; ++cell) grids.add_road(*cell, 1);
}

Outcome read_grid(const sinkmark::SourceOpener& opener, const sinkmark::Tuning& tuning) {
  const sinkmark::Inputs inputs{opener, tuning};
  Outcome outcome;
  try {
    sinkmark::TextReader reader =
        sinkmark::read_grid_header(inputs, DEM, outcome.header, null_log());
    sinkmark::BasinGrids grids = sinkmark::make_grids(outcome.header);
    add_road_cells(grids);
    sinkmark::read_grid_values(reader, grids, tuning);
    outcome.values.reserve(grids.roads.size());
    for (const sinkmark::RoadEntry& entry : grids.roads) {
      outcome.values.emplace_back(entry.cell, std::bit_cast<std::uint32_t>(entry.elev));
    }
  } catch (const sinkmark::Stop& stop) {
    expect_failure_status(stop);
    outcome.stop = std::current_exception();
    outcome.stop_text = stop.what();
  } catch (const std::bad_alloc& failure) {
    outcome.stop = std::current_exception();
    outcome.stop_text = failure.what();
  }
  return outcome;
}

bool same_header(const sinkmark::GridHeader& a, const sinkmark::GridHeader& b) {
  const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
  return a.ncols == b.ncols && a.nrows == b.nrows && bits(a.xllcorner) == bits(b.xllcorner) &&
         bits(a.yllcorner) == bits(b.yllcorner) && bits(a.cellsize) == bits(b.cellsize) &&
         bits(a.NODATA_value) == bits(b.NODATA_value);
}

// The value of each road cell is the float of its token, counted after the
// header's twelve (or ten); the road cells come in order.
WITHOUT_COVERAGE void check_values(std::string_view file, const Outcome& outcome) {
  std::size_t at = 0;
  std::uint64_t taken = 0;
  const std::uint64_t header = header_tokens(file);
  for (const auto& [cell, bits] : outcome.values) {
    std::string_view token;
    for (; taken <= header + cell; ++taken) {
      token = next_field(file, at);
      if (token.empty()) finding("a complete reading with too few values");
    }
    const std::string field(token);
    if (std::bit_cast<std::uint32_t>(real(field)) != bits) {
      finding("cell " + std::to_string(cell) + " holds " +
              std::to_string(std::bit_cast<float>(bits)) + " from the token \"" + field + "\"");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % LARGEST_CHUNK;
  const unsigned threads = (data[0] & THREADS_BITS) == THREADS_SET ? PARALLEL_THREADS : 1;
  const std::string_view file = as_text(data + 1, size - 1);
  // Kept from input to input, so that only the file's bytes are made anew.
  static sinkmark::MemoryOpener opener;
  opener.add(DEM, std::string(file));
  const Outcome sequential =
      read_grid(sinkmark::InTurnOpener(opener), sinkmark::Tuning{1, FUZZ_CHUNK});
  const Outcome parallel = read_grid(opener, sinkmark::Tuning{threads, chunk});
  if (!same_header(sequential.header, parallel.header)) {
    finding("the header differs with " + std::to_string(chunk) + "-byte chunks");
  }
  if (sequential.stop_text != parallel.stop_text) {
    finding("with one thread the reading ends in \"" + std::string(sequential.stop_text) +
            "\", with " + std::to_string(threads) + " threads and " + std::to_string(chunk) +
            "-byte chunks in \"" + std::string(parallel.stop_text) + "\"");
  }
  if (sequential.values != parallel.values) {
    finding("the road cells' values differ with " + std::to_string(chunk) + "-byte chunks");
  }
  if (!sequential.stop) check_values(file, sequential);
  return 0;
}
