// Fuzzes the road map reader on a fixed 7 by 5 grid. The first input byte gives
// the header line count, the rest is the road map.
#include <algorithm>
#include <new>
#include <vector>

#include "fuzz_support.hpp"

using namespace sinkmark_fuzz;

namespace {

// What the sink locator and the tagged road map writer rely on after the road map.
void check_loaded(const sinkmark::BasinGrids& grids, const sinkmark::SegmentTable& segments) {
  if (segments.maxid < 0 || segments.maxid >= sinkmark::MAXLINES) finding("maxid out of range");
  if (segments.nroadrecords < static_cast<std::int64_t>(grids.roads.size())) {
    finding("fewer records counted than entered");
  }
  if (!std::is_sorted(grids.roads.begin(), grids.roads.end(),
                      [](const auto& a, const auto& b) { return a.cell < b.cell; })) {
    finding("the road entries are not in cell order");
  }
  std::vector<int> per_cell(grids.cell_count(), 0);
  for (const sinkmark::RoadEntry& entry : grids.roads) {
    if (entry.cell >= grids.cell_count()) finding("a road entry outside the grid");
    if (entry.id < 1 || entry.id > segments.maxid)
      finding("a road entry with an id beyond 1..maxid");
    if (segments.seen[entry.id - 1] == 0) finding("an entered id is not marked seen");
    ++per_cell[entry.cell];
  }
  for (std::size_t cell = 0; cell < grids.cell_count(); ++cell) {
    if (grids.nroads(cell) != per_cell[cell])
      finding("a cell's road count differs from its entries");
    if (per_cell[cell] > sinkmark::NUMROADS) finding("a cell holds more than NUMROADS entries");
    if (grids.stream(cell) || grids.sink(cell)) finding("the road map set a stream or sink flag");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string roads = private_dir() + "/roads.txt";
  sinkmark::RunArgs args;
  args.roadmapin = roads;
  args.roadheader = size > 0 ? header_count(data[0]) : 0;
  write_file(roads, size > 0 ? as_text(data + 1, size - 1) : std::string_view());
  sinkmark::BasinGrids& grids = fixed_grid();
  sinkmark::SegmentTable segments;
  try {
    sinkmark::read_road_map(args, grids, segments, null_log());
    check_loaded(grids, segments);
  } catch (const sinkmark::Stop& stop) {
    expect_failure_status(stop);
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
