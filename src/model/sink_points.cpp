// The list of sink points, built from the basin model, and the point
// positions in the grid's coordinates.
#include "model/sink_points.hpp"

namespace sinkmark {

// Turns the sinks already chosen for the segments into point records, and cell positions into
// coordinates. One pass over the road entries tallies records and crossings by segment slot and
// picks up the sink's elevation; a pass over the slots then makes the points.
double cell_centre_x(const GridHeader& grid, std::int32_t col) {
  if (grid.origin.x == OriginPlace::centre) return grid.xllcorner + col * grid.cellsize;
  return grid.xllcorner + (col + 0.5) * grid.cellsize;
}

// Rows count down from the top while yllcorner lies at the bottom, so the row is subtracted from
// nrows. With 3 rows, cellsize 10 and yllcorner 0, row 0 gives 25, or 20 when the origin is a cell
// centre.
double cell_centre_y(const GridHeader& grid, std::int32_t row) {
  if (grid.origin.y == OriginPlace::centre) {
    return grid.yllcorner + (grid.nrows - 1.0 - row) * grid.cellsize;
  }
  return grid.yllcorner + (grid.nrows - row - 0.5) * grid.cellsize;
}

std::vector<SinkPoint> collect_sink_points(const BasinGrids& grids, const SegmentTable& segments) {
  struct Tally {
    std::int32_t records = 0;
    std::int32_t crossings = 0;
    std::optional<float> sink_value;
  };
  std::vector<Tally> tallies(segments.segments().size());
  StreamCells::Cursor streams(grids.streams);
  for (const RoadEntry& entry : grids.roads) {
    const std::size_t slot = segments.slot(entry.id);
    Tally& tally = tallies[slot];
    ++tally.records;
    if (streams.contains(entry.cell)) ++tally.crossings;
    const Segment& segment = segments.segments()[slot];
    if (segment.has_sink &&
        entry.cell == grids.index(static_cast<std::uint64_t>(segment.sinkrow),
                                  static_cast<std::uint64_t>(segment.sinkcol))) {
      // A crossing is chosen even where its cell has no data, so the value can stay empty while
      // the point is still listed.
      if (!grids.nodata.marks(entry.elev)) tally.sink_value = entry.elev;
    }
  }
  std::vector<SinkPoint> points;
  for (std::size_t slot = 0; slot < tallies.size(); ++slot) {
    const Segment& segment = segments.segments()[slot];
    if (!segment.has_sink) continue;
    const Tally& tally = tallies[slot];
    // A segment with a crossing has its sink at one.
    const SinkKind kind = tally.crossings > 0 ? SinkKind::stream : SinkKind::lowest;
    points.push_back({segment.id, segment.sinkcol, segment.sinkrow, tally.sink_value, kind,
                      tally.records, tally.crossings});
  }
  return points;
}

}  // namespace sinkmark
