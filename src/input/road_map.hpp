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
// The text of a record line's four real fields.
using RealTexts = std::array<std::string_view, 4>;
// Reads a record line in the form nearly every road map has, with the values
// that parse_road_record gives and the text of its reals: a column, row and
// id of an optional minus and one to nine digits, and four reals of an
// optional minus and at most seven digits with at most one point. False for
// any other line, which parse_road_record then reads field by field.
bool read_plain_record(std::string_view line, RoadRecord& record, RealTexts& reals);
// Reads again a chunk whose lines hold a record line that is not one, its
// lines counted from first_line, to the stop at that record.
[[noreturn]] void stop_at_bad_record(const LineChunks& chunks, std::uint64_t chunk,
                                     std::int64_t first_line);

// Reads the road records onto the grid, quietly: its log lines and any stop are
// deferred in the report. Fills the segment table's seen, maxid and record count.
DeferredReport read_road_map(const Inputs& inputs, const RoadMapInput& roads, BasinGrids& grids,
                             SegmentTable& segments);

}  // namespace sinkmark
