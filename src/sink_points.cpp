// The list of sink points, built from the basin model, and the point
// positions in the grid's coordinates.
#include "sink_points.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace sinkmark {

namespace {

// The elevation layer holds a cell without data as 9999.
constexpr float HELD_NODATA = 9999.0f;
constexpr float NODATA = -9999.0f;

bool has_extension(std::string_view name, std::string_view extension) {
  if (name.size() < extension.size()) return false;
  const std::string_view end = name.substr(name.size() - extension.size());
  return std::equal(end.begin(), end.end(), extension.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace

// The header's keywords are not read, so its origin is taken as a corner.
SinkGrid sink_grid(const GridHeader& header) {
  return {header.ncols, header.nrows, header.xllcorner, header.yllcorner, header.cellsize, false};
}

double cell_centre_x(const SinkGrid& grid, std::int32_t col) {
  if (grid.centre_origin) return grid.xll + col * grid.cellsize;
  return grid.xll + (col + 0.5) * grid.cellsize;
}

double cell_centre_y(const SinkGrid& grid, std::int32_t row) {
  if (grid.centre_origin) return grid.yll + (grid.nrows - 1.0 - row) * grid.cellsize;
  return grid.yll + (grid.nrows - row - 0.5) * grid.cellsize;
}

std::vector<SinkPoint> collect_sink_points(const BasinGrids& grids, const SegmentTable& segments) {
  std::array<std::int32_t, MAXLINES> records{};
  std::array<std::int32_t, MAXLINES> crossings{};
  for (const RoadEntry& entry : grids.roads) {
    ++records[entry.id - 1];
    if (grids.stream(entry.cell)) ++crossings[entry.id - 1];
  }
  std::vector<SinkPoint> points;
  for (std::int32_t id = 1; id <= segments.maxid; ++id) {
    const std::int32_t col = segments.sinkcol[id - 1];
    const std::int32_t row = segments.sinkrow[id - 1];
    if (!grids.contains(col, row)) continue;
    const float elev = grids.elev[grids.index(row, col)];
    // A segment with a crossing has its sink at one.
    const SinkKind kind = crossings[id - 1] > 0 ? SinkKind::stream : SinkKind::lowest;
    points.push_back({id, col, row, elev == HELD_NODATA ? NODATA : elev, kind, records[id - 1],
                      crossings[id - 1]});
  }
  return points;
}

std::optional<SinksFormat> sinks_format(std::string_view name) {
  if (has_extension(name, ".csv")) return SinksFormat::csv;
  if (has_extension(name, ".gpkg")) return SinksFormat::gpkg;
  return std::nullopt;
}

}  // namespace sinkmark
