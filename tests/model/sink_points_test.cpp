// The sink points: cell centres in the grid's coordinates from either origin,
// and the list built from the model after the sink location.
#include "model/sink_points.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures.hpp"
#include "input/deferred_report.hpp"
#include "model/locate_sinks.hpp"
#include "output/sinks_csv.hpp"

namespace sinkmark {
namespace {

using testing::make_grid;

TEST(CellCentre, IsHalfACellInFromACornerAndOnACentreOnEachAxis) {
  // With a corner origin, column 2 has x = 10 + 2.5 * 30 = 85. Rows count down from the top while
  // the origin lies at the bottom, so row 0 of 2 has y = 20 + 1.5 * 30 = 65. A centre origin is
  // already half a cell in: 25 + 2 * 30 = 85. Near 9.1 million, neighbouring 32-bit reals are 1
  // apart and would lose the .409 of the northing.
  const struct {
    const char* name;
    GridHeader grid;
    std::int32_t col;
    std::int32_t row;
    double x;
    double y;
  } cases[] = {
      {"corner origin, top left cell", {3, 2, 10, 20, 30, 0, GridOrigin::corner}, 0, 0, 25, 65},
      {"corner origin, bottom right cell", {3, 2, 10, 20, 30, 0, GridOrigin::corner}, 2, 1, 85, 35},
      {"centre origin, top left cell", {3, 2, 25, 35, 30, 0, GridOrigin::centre}, 0, 0, 25, 65},
      {"centre origin, bottom right cell", {3, 2, 25, 35, 30, 0, GridOrigin::centre}, 2, 1, 85, 35},
      {"centre in x, corner in y",
       {3, 2, 25, 20, 30, 0, {OriginPlace::centre, OriginPlace::corner}},
       2,
       1,
       85,
       35},
      {"corner in x, centre in y",
       {3, 2, 10, 35, 30, 0, {OriginPlace::corner, OriginPlace::centre}},
       2,
       1,
       85,
       35},
      {"northing that no 32-bit real holds",
       {10, 10, 500000, 9110771.409, 30, 0, GridOrigin::corner},
       0,
       9,
       500015,
       9110786.409},
      {"arc-second cells",
       {3601, 3601, 14, 45, 1.0 / 3600, 0, GridOrigin::corner},
       3600,
       0,
       14 + 3600.5 / 3600,
       45 + 3600.5 / 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(cell_centre_x(c.grid, c.col), c.x);
    EXPECT_DOUBLE_EQ(cell_centre_y(c.grid, c.row), c.y);
    // The GeoTIFF's grid, from the corner origin, has the same cell centres.
    const GridHeader corner = corner_origin(c.grid);
    // A centre at 25 becomes a corner at 10, half of the cell size 30 less; an axis that starts
    // from its corner stays as it is.
    EXPECT_EQ(corner.origin, GridOrigin::corner);
    EXPECT_DOUBLE_EQ(cell_centre_x(corner, c.col), c.x);
    EXPECT_DOUBLE_EQ(cell_centre_y(corner, c.row), c.y);
  }
}

TEST(CollectSinkPoints, GivesEverySegmentWithASinkInIdOrder) {
  // Segment 1 crosses the stream twice, segment 2 lies off it on cells
  // without data, segment 3 has no record.
  const std::vector<float> elev = {
      5, 4, -9999,  //
      3, 6, -9999,  //
  };
  BasinGrids grids = make_grid(3, 2);
  grids.mark_stream(grids.index(0, 1));
  grids.mark_stream(grids.index(1, 1));
  grids.streams.finish();
  const std::pair<std::uint64_t, std::int32_t> roads[] = {
      {grids.index(0, 0), 1}, {grids.index(0, 1), 1}, {grids.index(0, 2), 2},
      {grids.index(1, 0), 4}, {grids.index(1, 1), 1}, {grids.index(1, 2), 2}};
  SegmentTable segments;
  // Set by hand to the highest id, as the loop below does not keep it.
  segments.maxid = 4;
  for (const auto& [cell, id] : roads) {
    grids.add_road(cell, id);
    segments.enter(id);
  }
  grids.order_roads();
  segments.finish();
  for (RoadEntry& entry : grids.roads) entry.elev = elev[entry.cell];
  const DeferredLog log;
  // Has to run before collect_sink_points, which reads the sinks it leaves in the model.
  locate_sinks(grids, segments, log.file());
  // Segment 1 has three records, two of them crossings at elevations 4 and 6, and takes the 4.
  // Segment 2 has two equal no-data cells, takes the first and has no elevation. Segment 3 leaves
  // no entry.
  const std::vector<SinkPoint> expected = {
      {1, 1, 0, 4, SinkKind::stream, 3, 2},
      {2, 2, 0, std::nullopt, SinkKind::lowest, 2, 0},
      {4, 0, 1, 3, SinkKind::lowest, 1, 0},
  };
  EXPECT_EQ(collect_sink_points(grids, segments), expected);
}

TEST(SinksCsv, WritesRoundValuesInFixedPointFractionsExactlyAndNoElevationEmpty) {
  // The column's centre is 99999.5 + 0.5 = 100000, which the shortest notation would write as
  // 1e+05. Row 1 is the bottom one, so its y is 0.25 + 0.5 = 0.75, and row 0 has 1.75.
  const GridHeader grid{1, 2, 99999.5, 0.25, 1, -9999, GridOrigin::corner};
  const std::vector<SinkPoint> points = {{3, 0, 1, 100000, SinkKind::lowest, 2, 0},
                                         {7, 0, 0, std::nullopt, SinkKind::stream, 1, 1}};
  EXPECT_EQ(sinks_csv(points, grid),
            "id,col,row,x,y,elevation,kind,records,crossings\r\n"
            "3,0,1,100000,0.75,100000,lowest,2,0\r\n"
            "7,0,0,100000,1.75,,stream,1,1\r\n");
}

}  // namespace
}  // namespace sinkmark
