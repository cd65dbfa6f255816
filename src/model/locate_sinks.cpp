// The sink locator: one pass over the road entries, in row-major order, finds
// every segment's lowest cell and lowest stream crossing at once.
#include "model/locate_sinks.hpp"

#include <vector>

#include "support/messages.hpp"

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

}  // namespace

SinkTallies locate_sinks(BasinGrids& grids, SegmentTable& segments, std::FILE* log) {
  write_text(log, SINKS_BANNER);
  std::vector<SegmentScan> scans(segments.segments().size());
  for (const RoadEntry& entry : grids.roads) {
    SegmentScan& scan = scans[segments.slot(entry.id)];
    const float elev = held_elevation(entry.elev, grids.nodata);
    if (elev < ELEVATION_CEILING) offer(scan.lowest, elev, entry.cell);
    if (grids.stream(entry.cell)) offer(scan.crossing, elev, entry.cell);
  }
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
