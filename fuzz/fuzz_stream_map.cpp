// Fuzzes the stream map reader, fed from memory, on a fixed 40 by 30 grid, and
// compares the stream cells it keeps with the on-grid cells the map lists. The
// input is a settings byte and the stream map (see MapInput).
#include <set>

#include "fuzz_support.hpp"
#include "input/stream_map.hpp"

using namespace sinkmark_fuzz;

namespace {

constexpr const char* STREAMS = "streams.txt";

// Every cell the map lists on the grid, and no other, in order and each once.
WITHOUT_COVERAGE void check_streams(std::string_view map, std::int32_t header,
                                    const sinkmark::BasinGrids& grids) {
  const auto ncols = static_cast<long>(grids.ncols);
  const auto nrows = static_cast<long>(grids.nrows);
  std::set<std::uint64_t> listed;
  for (const auto& record : map_records(map, header)) {
    const std::int64_t cell = cell_of(record, ncols, nrows);
    if (cell >= 0) listed.insert(static_cast<std::uint64_t>(cell));
  }
  std::vector<std::uint64_t> kept;
  grids.streams.visit(0, grids.cell_count(), [&](std::uint64_t cell) { kept.push_back(cell); });
  if (!std::equal(kept.begin(), kept.end(), listed.begin(), listed.end())) {
    finding("the stream cells kept are not the cells the map lists");
  }
  for (std::uint64_t cell = 0; cell < grids.cell_count(); ++cell) {
    if (grids.stream(cell) != listed.contains(cell)) {
      finding("a stream cell looked up differs from the cells visited");
    }
  }
  if (!grids.roads.empty() || !grids.sinks.empty()) finding("the stream map added roads or sinks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MapInput input(STREAMS, data, size);
  const sinkmark::MapFile streams{STREAMS, input.header};
  const sinkmark::DeferredReport report =
      sinkmark::read_stream_map(input.inputs(), streams, sinkmark::InputKind::text, "dem.asc",
                                map_grid_header(), input.grids);
  if (report.stop) {
    expect_failure_status(*report.stop);
  } else {
    check_streams(input.map, input.header, input.grids);
  }
  return 0;
}
