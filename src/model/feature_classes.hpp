// The feature class of every cell, as the feature rasters write it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "model/basin.hpp"

namespace sinkmark {

// The classes; a cell of none is NO_FEATURE.
enum FeatureClass : std::uint8_t {
  NO_FEATURE = 0,
  STREAM_CHANNEL = 2,
  ROAD = 3,
  SINK_OFF_CHANNEL = 4,
  SINK_ON_CHANNEL = 5,
};

// How a GIS shows a class: its name and its colour, red, green and blue.
struct ClassLook {
  FeatureClass code;
  const char* name;
  std::array<std::uint8_t, 3> colour;
};
inline constexpr std::array<ClassLook, 5> CLASS_LOOKS = {{
    {NO_FEATURE, "no feature", {255, 255, 255}},
    {STREAM_CHANNEL, "stream channel", {0, 112, 255}},
    {ROAD, "road", {128, 128, 128}},
    {SINK_OFF_CHANNEL, "sink off channel", {230, 0, 0}},
    {SINK_ON_CHANNEL, "sink on channel", {255, 170, 0}},
}};

// Calls put(cell, class) for the cells from first to before last that hold a
// feature, a cell's later call giving its class: stream cells, then road
// cells, then sinks.
template <typename Put>
void put_feature_classes(const BasinGrids& grids, std::uint64_t first, std::uint64_t last,
                         Put put) {
  grids.streams.visit(first, last, [&](std::uint64_t cell) { put(cell, STREAM_CHANNEL); });
  const auto road = std::lower_bound(
      grids.roads.begin(), grids.roads.end(), first,
      [](const RoadEntry& entry, std::uint64_t cell) { return entry.cell < cell; });
  for (auto entry = road; entry != grids.roads.end() && entry->cell < last; ++entry) {
    put(entry->cell, ROAD);
  }
  const auto sink = std::lower_bound(grids.sinks.begin(), grids.sinks.end(), first);
  for (auto cell = sink; cell != grids.sinks.end() && *cell < last; ++cell) {
    put(*cell, grids.stream(*cell) ? SINK_ON_CHANNEL : SINK_OFF_CHANNEL);
  }
}

}  // namespace sinkmark
