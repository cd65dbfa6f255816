// The sinks as point features: one point per segment that has a sink, the
// centre of its cell in the grid's coordinates, and the two file formats
// that carry them (a CSV table and a GeoPackage).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basin.hpp"

namespace sinkmark {

enum class SinkKind { stream, lowest };

struct SinkPoint {
  std::int32_t id = 0;
  std::int32_t col = 0;
  std::int32_t row = 0;
  // The cell's value as read; -9999 for a cell without data.
  float elevation = 0;
  SinkKind kind = SinkKind::lowest;
  // The segment's road records on the grid, and how many of them lie on stream cells.
  std::int32_t records = 0;
  std::int32_t crossings = 0;
  bool operator==(const SinkPoint&) const = default;
};

// The centre of a cell in the grid's coordinates.
double cell_centre_x(const GridHeader& grid, std::int32_t col);
double cell_centre_y(const GridHeader& grid, std::int32_t row);

// The sink of every segment that has one, in id order, from the model after
// the sink location.
std::vector<SinkPoint> collect_sink_points(const BasinGrids& grids, const SegmentTable& segments);

enum class SinksFormat { csv, gpkg };
// The format that a sinks file's extension names (in any case), if any.
std::optional<SinksFormat> sinks_format(std::string_view name);

// The bytes of a sinks file: a CSV table, or a GeoPackage whose spatial
// reference is the grid's projection (WKT) when there is one. A GeoPackage
// that cannot be built stops the run with the file's name.
std::string sinks_csv(const std::vector<SinkPoint>& points, const GridHeader& grid);
std::string sinks_geopackage(const std::string& name, const std::vector<SinkPoint>& points,
                             const GridHeader& grid, const std::optional<std::string>& projection);

}  // namespace sinkmark
