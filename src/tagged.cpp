// The tagged road map writer: the road map again, its header unchanged and its
// records in fixed columns, the record at each segment's sink tagged SINK, and
// the audit of the tags per segment.
#include <array>

#include "output.hpp"
#include "phases.hpp"

namespace sinkmark {

namespace {

constexpr const char* RECORD_FORMAT = "%4d%4d%4d%12.4f%10.4f%10.4f%10.4f\n";
constexpr const char* TAGGED_FORMAT = "%4d%4d%4d%12.4f%10.4f%10.4f%10.4f\tSINK\n";
// Three integers and four reals of at most 46 characters each, the tag and the line end.
constexpr std::size_t RECORD_TEXT = 256;

bool lies_on_own_sink(const RoadRecord& record, const SegmentTable& segments) {
  if (record.id < 1 || record.id > segments.maxid) return false;
  return segments.sinkcol[record.id - 1] == record.col &&
         segments.sinkrow[record.id - 1] == record.row;
}

std::string_view format_record(const RoadRecord& record, bool tagged,
                               std::array<char, RECORD_TEXT>& text) {
  const int length = std::snprintf(text.data(), text.size(), tagged ? TAGGED_FORMAT : RECORD_FORMAT,
                                   record.col, record.row, record.id, record.values[0],
                                   record.values[1], record.values[2], record.values[3]);
  return std::string_view(text.data(), static_cast<std::size_t>(length));
}

// Rewrites every record line; returns how many there were.
std::int64_t write_records(TextReader& reader, OutputFile& output, SegmentTable& segments) {
  std::array<char, RECORD_TEXT> text{};
  std::int64_t records = 0;
  std::string_view line;
  while (reader.next_line(line)) {
    if (is_blank_line(line)) continue;
    const RoadRecord record = parse_road_record(reader, line);
    const bool tagged = lies_on_own_sink(record, segments);
    if (tagged) ++segments.sinkhits[record.id - 1];
    output.write(format_record(record, tagged, text));
    ++records;
  }
  return records;
}

void audit_sinks(const SegmentTable& segments, std::FILE* log) {
  for (std::int32_t id = 1; id <= segments.maxid; ++id) {
    const std::int32_t hits = segments.sinkhits[id - 1];
    if (hits == 0) std::fprintf(log, "no sink located for segment %d\n", id);
    if (hits > 1) std::fprintf(log, "more than one sink for segment %d\n", id);
  }
}

}  // namespace

void write_tagged_road_map(const RunArgs& args, SegmentTable& segments, std::FILE* log) {
  std::fputs("Writing new output file...\n ", log);
  {
    TextReader reader(args.roadmapin);
    refuse_replacing_inputs(args, RASTER_NAME);
    OutputFile output(args.roadmapout);
    segments.sinkhits.fill(0);
    take_header_pieces(reader, args.roadheader,
                       [&](std::string_view piece) { output.write(piece); });
    if (write_records(reader, output, segments) != segments.nroadrecords) {
      throw data_failure(args.roadmapin, "the file changed between its two readings");
    }
    output.commit();
  }
  audit_sinks(segments, log);
}

}  // namespace sinkmark
