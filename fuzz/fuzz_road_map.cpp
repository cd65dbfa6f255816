// Fuzzes the road map reader, fed from memory, on a fixed 40 by 30 grid:
// compares what it loads in chunks on one thread with the map's records read
// plainly and with a reading in turn, as from a pipe, and, for one input in
// sixty-four, with a reading in chunks on three threads. The input is a settings
// byte and the road map (see MapInput).
#include "fuzz_support.hpp"
#include "input/road_map.hpp"

using namespace sinkmark_fuzz;

namespace {

constexpr const char* ROADS = "roads.txt";
// The most chunks an input is read in.
constexpr std::size_t MOST_CHUNKS = 16;
// One input in this many, by its length, is read on three threads too.
constexpr std::size_t THREADED_ONE_IN = 64;

// The entries, in cell order and in the map's order within a cell, the largest
// id, the seen ids and the record count, as the map's records give them.
WITHOUT_COVERAGE void check_loaded(std::string_view map, std::int32_t header,
                                   const sinkmark::BasinGrids& grids,
                                   const sinkmark::SegmentTable& segments) {
  const auto ncols = static_cast<long>(grids.ncols);
  const auto nrows = static_cast<long>(grids.nrows);
  const auto records = map_records(map, header);
  std::vector<sinkmark::RoadEntry> expected;
  std::int32_t maxid = 0;
  for (const auto& record : records) {
    const std::int64_t cell = cell_of(record, ncols, nrows);
    const auto id = static_cast<std::int32_t>(whole(record[2]));
    if (cell < 0 || id < 1) continue;
    expected.push_back({static_cast<std::uint64_t>(cell), id, 0.0f});
    maxid = std::max(maxid, id);
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.cell < b.cell; });
  const auto same = [](const sinkmark::RoadEntry& a, const sinkmark::RoadEntry& b) {
    return a.cell == b.cell && a.id == b.id;
  };
  if (!std::equal(grids.roads.begin(), grids.roads.end(), expected.begin(), expected.end(), same)) {
    finding("the road entries are not the map's on-grid records in cell order");
  }
  if (segments.maxid != maxid) finding("maxid differs from the largest id entered");
  if (segments.nroadrecords != static_cast<std::int64_t>(records.size())) {
    finding("the record count differs from the map's record lines");
  }
  for (std::int32_t id = 1; id <= maxid; ++id) {
    const bool entered = std::any_of(expected.begin(), expected.end(),
                                     [id](const auto& entry) { return entry.id == id; });
    if ((segments.find(id) != nullptr) != entered) finding("an id is held wrongly");
  }
  if (!grids.sinks.empty()) finding("the road map set a sink");
}

// A reading of the map with other inputs comes to what the first came to:
// the same log, stop, entries and, where it goes on, segments.
WITHOUT_COVERAGE void check_same_reading(const sinkmark::Inputs& inputs,
                                         const sinkmark::RunArgs& args,
                                         const sinkmark::DeferredReport& expected,
                                         const sinkmark::BasinGrids& grids,
                                         const sinkmark::SegmentTable& segments,
                                         const char* reading) {
  sinkmark::BasinGrids other_grids = sinkmark::make_grids(map_grid_header());
  sinkmark::SegmentTable other_segments;
  const sinkmark::DeferredReport report =
      sinkmark::read_road_map(inputs, args.road_map(), other_grids, other_segments);
  const std::string what = " differs from the reading in chunks on one thread: ";
  if (report.log != expected.log) finding("the log" + what + reading);
  if (report.stop.has_value() != expected.stop.has_value() ||
      (report.stop && std::string_view(report.stop->what()) != expected.stop->what())) {
    finding("the stop" + what + reading);
  }
  const auto same = [](const sinkmark::RoadEntry& a, const sinkmark::RoadEntry& b) {
    return a.cell == b.cell && a.id == b.id;
  };
  if (!std::equal(grids.roads.begin(), grids.roads.end(), other_grids.roads.begin(),
                  other_grids.roads.end(), same)) {
    finding("the entries" + what + reading);
  }
  const auto same_id = [](const sinkmark::Segment& a, const sinkmark::Segment& b) {
    return a.id == b.id;
  };
  if (!expected.stop &&
      (other_segments.maxid != segments.maxid ||
       other_segments.nroadrecords != segments.nroadrecords ||
       !std::equal(segments.segments().begin(), segments.segments().end(),
                   other_segments.segments().begin(), other_segments.segments().end(), same_id))) {
    finding("the segments" + what + reading);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MapInput input(ROADS, data, size);
  sinkmark::Inputs inputs = input.inputs();
  // Chunks of the settings byte's size, but no more than MOST_CHUNKS of them:
  // a long input's work grows with its chunks, and where their boundaries
  // fall is for the mutations to vary.
  inputs.tuning.chunk = std::max(inputs.tuning.chunk, input.map.size() / MOST_CHUNKS + 1);
  sinkmark::RunArgs args;
  args.roadmapin = ROADS;
  args.roadheader = input.header;
  sinkmark::SegmentTable segments;
  const sinkmark::DeferredReport report =
      sinkmark::read_road_map(inputs, args.road_map(), input.grids, segments);
  if (report.stop) {
    expect_failure_status(*report.stop);
    if (!input.grids.roads.empty()) finding("a stopped road map kept its entries");
  } else {
    check_loaded(input.map, input.header, input.grids, segments);
  }
  const sinkmark::InTurnOpener in_turn(inputs.opener);
  check_same_reading({in_turn, inputs.tuning}, args, report, input.grids, segments, "in turn");
  // Waking the threads costs far more than a small input's reading: on one
  // core, each wait for a helper is a switch of threads.
  if (size % THREADED_ONE_IN == 0) {
    check_same_reading({inputs.opener, {3, inputs.tuning.chunk}}, args, report, input.grids,
                       segments, "three threads");
  }
  return 0;
}
