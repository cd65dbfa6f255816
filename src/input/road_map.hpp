// The road map: its records onto the grid, and the record line that both readings share.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "input/deferred_report.hpp"
#include "input/inputs.hpp"
#include "input/line_chunks.hpp"
#include "input/text_reader.hpp"
#include "model/basin.hpp"
#include "support/run_args.hpp"

namespace sinkmark {

// One road map record line: the cell, the segment id and the four real values.
struct RoadRecord {
  std::int32_t col = 0;
  std::int32_t row = 0;
  std::int32_t id = 0;
  std::array<float, 4> values{};
};
// Reads a record line of exactly seven fields; anything else stops the run at
// the reader's line.
RoadRecord parse_road_record(const TextReader& reader, std::string_view line);
// Reads again a chunk whose lines hold a record line that is not one, its
// lines counted from first_line, to the stop at that record.
[[noreturn]] void stop_at_bad_record(const LineChunks& chunks, std::uint64_t chunk,
                                     std::int64_t first_line);

// Reads the road records onto the grid, quietly: its log lines and any stop are
// deferred in the report. Fills the segment table's seen, maxid and record count.
DeferredReport read_road_map(const Inputs& inputs, const RunArgs& args, BasinGrids& grids,
                             SegmentTable& segments);

}  // namespace sinkmark
