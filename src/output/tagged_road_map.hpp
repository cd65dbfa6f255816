// The tagged road map: the road map read again, each segment's sink record tagged.
#pragma once

#include <cstdint>
#include <cstdio>

#include "input/inputs.hpp"
#include "input/text_reader.hpp"
#include "model/basin.hpp"
#include "output/output_opener.hpp"
#include "support/run_args.hpp"

namespace sinkmark {

// The road map's second reading and the tagged road map being written.
struct TaggedRoadMap {
  TextReader reader;
  Output& output;
  // The tagged road map's name, for the audit's lines.
  std::string name;
  // The threads that format the records, in chunks of that many bytes of the
  // road map: one where the road map is not a regular file.
  unsigned threads = 1;
  std::size_t chunk = 0;
};
// Announces the tagged road map and opens the road map again, to write to output.
TaggedRoadMap open_tagged_road_map(const Inputs& inputs, const RoadMapInput& roads,
                                   const std::string& name, Output& output, std::FILE* log);
// Writes the road map's header and its records again, the record at every
// segment's sink tagged, and counts the tags of each segment.
void write_tagged_records(TaggedRoadMap& tagged, const RoadMapInput& roads, SegmentTable& segments);
// Commits the tagged road map and audits the tags.
void finish_tagged_road_map(TaggedRoadMap& tagged, const RoadMapInput& roads,
                            const SegmentTable& segments, std::FILE* log);

}  // namespace sinkmark
