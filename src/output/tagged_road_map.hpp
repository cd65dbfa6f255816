// The tagged road map: the road map read again, each segment's sink record tagged.
#pragma once

#include <cstdint>
#include <cstdio>

#include "input/grid_projection.hpp"
#include "input/inputs.hpp"
#include "input/text_reader.hpp"
#include "model/basin.hpp"
#include "output/output_file.hpp"
#include "support/run_args.hpp"

namespace sinkmark {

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

}  // namespace sinkmark
