// The phases of a run, in the order in which the run calls them, and the pieces
// that two phases share.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "basin.hpp"
#include "byte_source.hpp"
#include "georeferenced.hpp"
#include "held_report.hpp"
#include "output.hpp"
#include "stop.hpp"
#include "text_reader.hpp"
#include "tuning.hpp"

namespace sinkmark {

// The feature raster's fixed name, in the working directory.
inline constexpr const char* RASTER_NAME = "raster.dat";

// Where the reading phases get their inputs, and how much of the machine they use.
struct Inputs {
  const SourceOpener& opener;
  Tuning tuning;
  TextReader open(const std::string& name) const { return open_reader(opener, name, tuning.chunk); }
};

// Checks the command line; a wrong one, --help and --version end the run.
RunArgs parse_command_line(int argc, const char* const* argv);
// Opens the elevation grid and reads its header; the reader is left before the first value.
TextReader read_grid_header(const Inputs& inputs, const std::string& dem, GridHeader& header,
                            std::FILE* log);
// Reads the road records onto the grid, quietly: its log lines and any stop are
// held in the report. Fills the segment table's seen, maxid and record count.
HeldReport read_road_map(const Inputs& inputs, const RunArgs& args, BasinGrids& grids,
                         SegmentTable& segments);
// Flags every listed cell of the stream map as a stream channel, quietly: its
// log lines and any stop are held in the report.
HeldReport read_stream_map(const Inputs& inputs, const RunArgs& args, BasinGrids& grids);
// Announces that the stream, road and sink layers start empty, as make_grids
// leaves them.
void announce_empty_layers(std::FILE* log);
// Chooses the sink cell of every segment from 1 to maxid.
SinkTallies locate_sinks(BasinGrids& grids, SegmentTable& segments, std::FILE* log);
// The road map's second reading and the tagged road map being written.
struct TaggedRoadMap {
  TextReader reader;
  OutputFile output;
};
// Announces the tagged road map, opens the road map again and creates the
// output, once it has checked that no output would replace an input or
// another output.
TaggedRoadMap open_tagged_road_map(const Inputs& inputs, const RunArgs& args,
                                   const GridProjection& projection, std::FILE* log);
// The most bytes that the tagged road map can take.
std::uint64_t tagged_road_map_bound(const RunArgs& args, const SegmentTable& segments);
// Writes the road map's header and its records again, the record at every
// segment's sink tagged, and counts the tags of each segment.
void write_tagged_records(TaggedRoadMap& tagged, const RunArgs& args, SegmentTable& segments);
// Puts the tagged road map in place and audits the tags.
void finish_tagged_road_map(TaggedRoadMap& tagged, const SegmentTable& segments, std::FILE* log);
// The bytes of the feature raster.
std::uint64_t feature_raster_bytes(const GridHeader& header, const BasinGrids& grids);
// Writes the raster's header and the feature class of every cell, unless
// abandoned is requested first; returns whether it wrote them all. The
// caller commits the output.
bool write_feature_raster(const GridHeader& header, const BasinGrids& grids, OutputFile& output,
                          const Tuning& tuning, std::stop_token abandoned);
// Writes the tagged road map and then the raster, as if one after the other.
// lap(phase) is called as each is in place.
void write_tagged_road_map_and_raster(const Inputs& inputs, const RunArgs& args,
                                      const GridProjection& projection, const GridHeader& header,
                                      const BasinGrids& grids, SegmentTable& segments,
                                      std::FILE* log, const std::function<void(const char*)>& lap);
// Runs every phase after the command line, in order.
void run_phases(const RunArgs& args, const Inputs& inputs, std::FILE* log);

// One road map record line: the cell, the segment id and the four real values.
struct RoadRecord {
  std::int32_t col = 0;
  std::int32_t row = 0;
  std::int32_t id = 0;
  std::array<float, 4> values{};
};
// Reads a record line of exactly seven fields; anything else stops the run at
// the reader's place.
RoadRecord parse_road_record(const TextReader& reader, std::string_view line);

// Takes the header lines of a map in pieces; returns how many pieces were there.
template <typename PieceUse>
std::int32_t take_header_pieces(TextReader& reader, std::int32_t count, PieceUse use) {
  std::int32_t taken = 0;
  std::string_view piece;
  for (; taken < count && reader.next_piece(piece); ++taken) use(piece);
  return taken;
}

// Reads a map once: passes over its header pieces, then hands every non-blank
// line after them to the record use, and closes with the skip notices' total.
template <typename RecordUse>
void read_map_records(const Inputs& inputs, const std::string& name, std::int32_t header,
                      std::FILE* log, RecordUse use) {
  TextReader reader = inputs.open(name);
  take_header_pieces(reader, header, [](std::string_view) {});
  SkipNotices skips(log);
  std::string_view line;
  while (reader.next_line(line)) {
    if (!is_blank_line(line)) use(reader, line, skips);
  }
  skips.finish(reader);
}

}  // namespace sinkmark
