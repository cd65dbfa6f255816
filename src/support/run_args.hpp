// The run's arguments, as the command line gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/sinks_format.hpp"

namespace sinkmark {

// Road records a cell may carry unless the command line says otherwise; a
// further record on the cell stops the run.
inline constexpr std::int32_t NUMROADS = 5;
// Segment ids run from 1 to MAXLINES - 1 unless the command line says
// otherwise; a larger id stops the run.
inline constexpr std::int32_t MAXLINES = 200;
// The largest limits that the command line accepts. Road entries are held per
// record, so a cell's limit costs no storage; its count is held in 16 bits.
inline constexpr std::int32_t MOST_ROADS_PER_CELL = 65535;
inline constexpr std::int32_t MOST_SEGMENT_ID = 2147483646;

// A text map as its reading takes it: its name and the header lines before its records.
struct MapFile {
  std::string name;
  std::int32_t header_lines = 0;
};

// The road map as its two readings take it: the map, and the largest segment
// id and the most road records on one cell that the run accepts.
struct RoadMapInput {
  MapFile map;
  std::int32_t max_segment_id = MAXLINES - 1;
  std::int32_t max_roads_per_cell = NUMROADS;
  // Whether the segment id limit is raised above its default, which caps the
  // log's lists of segment ids.
  bool raised_id_limit() const { return max_segment_id > MAXLINES - 1; }
};

// The six arguments and the options of a run.
struct RunArgs {
  std::string dem;
  std::string streammap;
  std::string roadmapin;
  std::string roadmapout;
  std::int32_t streamheader = 0;
  std::int32_t roadheader = 0;
  // The sinks file to write, empty for none, and the format its extension names.
  std::string sinkfile;
  std::optional<SinksFormat> sinkformat;
  // The GeoTIFF copy of the feature raster to write; empty for none.
  std::string rasterfile;
  // The largest segment id and the most road records on one cell that the run accepts.
  std::int32_t max_segment_id = MAXLINES - 1;
  std::int32_t max_roads_per_cell = NUMROADS;
  // Whether progress may be shown where standard error is a terminal.
  bool progress = true;
  // What the phases that read the maps take of the arguments.
  MapFile stream_map() const { return {streammap, streamheader}; }
  RoadMapInput road_map() const {
    return {{roadmapin, roadheader}, max_segment_id, max_roads_per_cell};
  }
};

}  // namespace sinkmark
