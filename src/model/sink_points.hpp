// The sinks as point features: one point per segment that has a sink, at the
// centre of its cell in the grid's coordinates.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/basin.hpp"

namespace sinkmark {

enum class SinkKind { stream, lowest };

struct SinkPoint {
  std::int32_t id = 0;
  std::int32_t col = 0;
  std::int32_t row = 0;
  // The cell's value as read; none for a cell without data.
  std::optional<float> elevation;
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

}  // namespace sinkmark
