// The sink locator: one pass over the road entries, in row-major order, finds
// every segment's lowest cell and lowest stream crossing at once, the entries
// shared out among the threads in parts of that order.
#include "model/locate_sinks.hpp"

#include <algorithm>
#include <vector>

#include "support/messages.hpp"
#include "support/parallel_for.hpp"

namespace sinkmark {

namespace {

// No elevation at or above this is ever a segment's lowest cell.
constexpr float ELEVATION_CEILING = 200000.0f;

struct Candidate {
  bool found = false;
  float elev = ELEVATION_CEILING;
  std::uint64_t cell = 0;
};

struct SegmentScan {
  Candidate lowest;
  Candidate crossing;
};

// A strictly lower elevation replaces the candidate, so among equals the cell
// met first in row-major order stays.
void offer(Candidate& candidate, float elev, std::uint64_t cell) {
  if (candidate.found && !(elev < candidate.elev)) return;
  candidate = {true, elev, cell};
}

// A candidate of a later part of the road entries, so of later cells.
void offer(Candidate& candidate, const Candidate& later) {
  if (later.found) offer(candidate, later.elev, later.cell);
}

// The scans of the road entries from first to before last, in row-major order.
void scan_entries(const BasinGrids& grids, const SegmentTable& segments, std::size_t first,
                  std::size_t last, std::vector<SegmentScan>& scans) {
  if (first == last) return;
  StreamCells::Cursor streams(grids.streams, grids.roads[first].cell);
  for (std::size_t at = first; at < last; ++at) {
    const RoadEntry& entry = grids.roads[at];
    SegmentScan& scan = scans[segments.slot(entry.id)];
    const float elev = sink_elevation(entry.elev, grids.nodata);
    if (elev < ELEVATION_CEILING) offer(scan.lowest, elev, entry.cell);
    if (streams.contains(entry.cell)) offer(scan.crossing, elev, entry.cell);
  }
}

// The road entries are cut into parts of row-major order, one per thread,
// each scanned on its own, and the parts' scans joined in order. A part's
// scans take room for every segment, so there are only as many parts as
// take no more room than the road entries.
std::vector<SegmentScan> scan_in_parts(const BasinGrids& grids, const SegmentTable& segments,
                                       unsigned threads) {
  const std::size_t slots = segments.segments().size();
  const std::size_t room = grids.roads.size() * sizeof(RoadEntry);
  const std::size_t parts = std::clamp<std::size_t>(
      room / std::max<std::size_t>(slots * sizeof(SegmentScan), 1), 1, std::max(threads, 1u));
  std::vector<std::vector<SegmentScan>> scans(parts);
  const std::size_t entries = grids.roads.size();
  for_each_item(threads, parts, [&](std::uint64_t part) {
    scans[part].resize(slots);
    scan_entries(grids, segments, part * entries / parts, (part + 1) * entries / parts,
                 scans[part]);
  });
  // Joined into the first part's scans in part order, the slots shared out
  // among the threads, and freed once the threads are done.
  const std::size_t pieces = parts > 1 ? std::min<std::size_t>(slots, parts) : 0;
  for_each_item(threads, pieces, [&](std::uint64_t piece) {
    const std::size_t first = piece * slots / pieces;
    const std::size_t last = (piece + 1) * slots / pieces;
    for (std::size_t part = 1; part < parts; ++part) {
      for (std::size_t slot = first; slot < last; ++slot) {
        offer(scans[0][slot].lowest, scans[part][slot].lowest);
        offer(scans[0][slot].crossing, scans[part][slot].crossing);
      }
    }
  });
  for (std::size_t part = 1; part < parts; ++part) std::vector<SegmentScan>().swap(scans[part]);
  return std::move(scans[0]);
}

}  // namespace

SinkTallies locate_sinks(BasinGrids& grids, SegmentTable& segments, std::FILE* log,
                         unsigned threads) {
  write_text(log, SINKS_BANNER);
  const std::vector<SegmentScan> scans = scan_in_parts(grids, segments, threads);
  SinkTallies tallies;
  for (std::size_t slot = 0; slot < scans.size(); ++slot) {
    const SegmentScan& scan = scans[slot];
    const Candidate& sink = scan.crossing.found ? scan.crossing : scan.lowest;
    Segment& segment = segments.segments()[slot];
    segment.has_sink = sink.found;
    if (!sink.found) continue;
    ++tallies.nsinks;
    ++(scan.crossing.found ? tallies.nstreamsinks : tallies.nelevsinks);
    segment.sinkcol = grids.col_of(sink.cell);
    segment.sinkrow = grids.row_of(sink.cell);
    grids.mark_sink(sink.cell);
  }
  grids.order_sinks();
  write_text(log, sinks_got(tallies.nsinks, segments.maxid));
  write_text(log, sinks_total(tallies.nstreamsinks + tallies.nelevsinks));
  return tallies;
}

}  // namespace sinkmark
