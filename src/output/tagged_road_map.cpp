// The tagged road map writer: the road map again, its header unchanged and its
// records in fixed columns, the record at each segment's sink tagged SINK, and
// the audit of the tags per segment.
#include "output/tagged_road_map.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>

#include "input/line_chunks.hpp"
#include "input/map_records.hpp"
#include "input/road_map.hpp"
#include "output/output_opener.hpp"
#include "support/in_order_ring.hpp"
#include "support/messages.hpp"
#include "support/numbers.hpp"

namespace sinkmark {

namespace {

// The record line is "%4d%4d%4d%12.4f%10.4f%10.4f%10.4f", with a tab and SINK
// before the line end on a tagged record. It is put together with to_chars and
// format_fixed4_of_decimal, which give the same digits as printf (they round
// the exact value, ties to even) several times faster.
constexpr int INTEGER_WIDTH = 4;
constexpr std::array<int, 4> REAL_WIDTHS = {12, 10, 10, 10};
constexpr std::string_view TAG = "\tSINK";
constexpr std::size_t FIELD_TEXT = FIXED_TEXT;
constexpr std::size_t RECORD_TEXT = 3 * FIELD_TEXT + 4 * FIELD_TEXT + 8;

// Fields and widths of up to this many characters, as nearly all are, are
// put with copies of this fixed size, which take a few stores; the record's
// text has room for what they write past the field.
constexpr std::size_t SHORT_FIELD = 16;
static_assert(RECORD_TEXT >= 6 * FIELD_TEXT + 2 * SHORT_FIELD);

// Puts a field right-aligned in its width; a wider field takes the room it needs.
template <typename Convert>
char* put_field(char* out, int width, Convert convert) {
  std::array<char, FIELD_TEXT> field{};
  char* end = convert(field.data(), field.data() + field.size());
  const std::ptrdiff_t length = end - field.data();
  const std::ptrdiff_t padding = std::max<std::ptrdiff_t>(width - length, 0);
  if (static_cast<std::size_t>(length) <= SHORT_FIELD && padding <= std::ptrdiff_t{SHORT_FIELD}) {
    std::memset(out, ' ', SHORT_FIELD);
    std::memcpy(out + padding, field.data(), SHORT_FIELD);
    return out + padding + length;
  }
  out = std::fill_n(out, padding, ' ');
  return std::copy(field.data(), end, out);
}

char* put_integer(char* out, std::int32_t value) {
  return put_field(out, INTEGER_WIDTH, [value](char* first, char* last) {
    return std::to_chars(first, last, value).ptr;
  });
}

// A real from the text it was read from where there is one, else from its value.
char* put_real(char* out, float value, std::string_view text, int width) {
  return put_field(out, width, [value, text](char* first, char*) {
    return format_fixed4_of_decimal(first, text, value);
  });
}

// A segment without a sink matches no record, whatever its cell.
Segment* own_sink_segment(const RoadRecord& record, SegmentTable& segments) {
  Segment* segment = segments.find(record.id);
  if (segment == nullptr || !segment->has_sink) return nullptr;
  return segment->sinkcol == record.col && segment->sinkrow == record.row ? segment : nullptr;
}

std::string_view format_record(const RoadRecord& record, const RealTexts& reals, bool tagged,
                               std::array<char, RECORD_TEXT>& text) {
  char* out = text.data();
  for (const std::int32_t field : {record.col, record.row, record.id})
    out = put_integer(out, field);
  for (std::size_t i = 0; i < REAL_WIDTHS.size(); ++i) {
    out = put_real(out, record.values[i], reals[i], REAL_WIDTHS[i]);
  }
  if (tagged) out = std::copy(TAG.begin(), TAG.end(), out);
  *out++ = '\n';
  return std::string_view(text.data(), static_cast<std::size_t>(out - text.data()));
}

// Formats every record line of the reader's text, counting the tags on the
// segments with count_tag; returns how many there were.
template <typename Write, typename CountTag>
std::int64_t format_records(TextReader& reader, SegmentTable& segments, Write write,
                            CountTag count_tag) {
  std::array<char, RECORD_TEXT> text{};
  std::int64_t records = 0;
  std::string_view line;
  while (reader.next_line(line)) {
    if (is_blank_line(line)) continue;
    RoadRecord record;
    RealTexts reals;
    if (!read_plain_record(line, record, reals)) {
      record = parse_road_record(reader, line);
      reals = {};
    }
    Segment* sink_segment = own_sink_segment(record, segments);
    if (sink_segment != nullptr) count_tag(*sink_segment);
    write(format_record(record, reals, sink_segment != nullptr, text));
    ++records;
  }
  return records;
}

// Rewrites every record line one after the other; returns how many there were.
std::int64_t write_records_in_turn(TextReader& reader, Output& output, SegmentTable& segments) {
  return format_records(
      reader, segments, [&](std::string_view text) { output.write(text); },
      [](Segment& segment) { ++segment.sinkhits; });
}

// What the formatting of a chunk tells its turn to be written.
struct ChunkTally {
  std::int64_t records = 0;
  std::int64_t lines = 0;
  bool bad_record = false;
};

// Rewrites the record lines in chunks formatted on all threads and written in
// order; returns how many there were.
std::int64_t write_records_in_chunks(const LineChunks& chunks, unsigned threads, Output& output,
                                     SegmentTable& segments) {
  const std::uint64_t count = chunks.count();
  std::vector<ChunkTally> tallies(static_cast<std::size_t>(count));
  std::uint64_t next = 0;
  std::int64_t records = 0;
  std::int64_t lines_before = chunks.first_line();
  make_blocks_in_order(
      threads, count,
      [&](std::uint64_t chunk, std::string& text) {
        ChunkTally& tally = tallies[static_cast<std::size_t>(chunk)];
        // Kept by each thread from chunk to chunk.
        thread_local std::string buffer;
        const std::string_view lines = chunks.read(chunk, buffer);
        TextReader reader = chunks.reader_of(lines, 1);
        text.clear();
        try {
          tally.records = format_records(
              reader, segments, [&](std::string_view record) { text += record; },
              [](Segment& segment) {
                std::atomic_ref(segment.sinkhits).fetch_add(1, std::memory_order_relaxed);
              });
        } catch (const Stop&) {
          tally.bad_record = true;
        }
        tally.lines = LineChunks::lines_of(reader, lines);
      },
      [&](const std::string& text) {
        const ChunkTally& tally = tallies[static_cast<std::size_t>(next)];
        if (tally.bad_record) stop_at_bad_record(chunks, next, lines_before);
        output.write(text);
        records += tally.records;
        lines_before += tally.lines;
        ++next;
      });
  return records;
}

// Every segment id with no tagged record, or with a raised id limit the first
// few and how many more; and every one with more than one.
void audit_sinks(const RoadMapInput& roads, const std::string& tagged_name,
                 const SegmentTable& segments, std::FILE* log) {
  std::int64_t no_sink = 0;
  const std::int64_t shown = roads.raised_id_limit() ? SkipNotices::SHOWN : segments.maxid;
  const auto report_no_sink = [&](std::int32_t id) {
    if (no_sink++ < shown) write_text(log, no_sink_located(id));
  };
  walk_segment_ids(
      segments,
      [&](std::int32_t first, std::int32_t last) {
        std::int32_t id = first;
        for (; id <= last && no_sink < shown; ++id) report_no_sink(id);
        no_sink += static_cast<std::int64_t>(last) - id + 1;
      },
      [&](const Segment& segment) {
        if (segment.sinkhits == 0) report_no_sink(segment.id);
        if (segment.sinkhits > 1) write_text(log, more_than_one_sink(segment.id));
      });
  if (no_sink > shown) {
    write_text(log, more_not_listed(tagged_name, no_sink - shown, "more segment",
                                    " with no sink located"));
  }
}

// The road map's records read again, in chunks where the road map allows.
std::int64_t write_records(TaggedRoadMap& tagged, SegmentTable& segments) {
  if (tagged.threads <= 1) return write_records_in_turn(tagged.reader, tagged.output, segments);
  const LineChunks chunks(tagged.reader, tagged.chunk);
  if (!chunks.at_places()) {
    throw road_map_changed(chunks.name());
  }
  return write_records_in_chunks(chunks, tagged.threads, tagged.output, segments);
}

}  // namespace

TaggedRoadMap open_tagged_road_map(const Inputs& inputs, const RoadMapInput& roads,
                                   const std::string& name, Output& output, std::FILE* log) {
  write_text(log, OUTPUT_BANNER);
  const bool in_chunks = inputs.tuning.threads > 1 && inputs.opener.is_regular_file(roads.map.name);
  return TaggedRoadMap{inputs.open(roads.map.name), output, name,
                       in_chunks ? inputs.tuning.threads : 1, inputs.tuning.chunk};
}

void write_tagged_records(TaggedRoadMap& tagged, const RoadMapInput& roads,
                          SegmentTable& segments) {
  for (Segment& segment : segments.segments()) segment.sinkhits = 0;
  take_header_pieces(tagged.reader, roads.map.header_lines,
                     [&](std::string_view piece) { tagged.output.write(piece); });
  if (write_records(tagged, segments) != segments.nroadrecords) {
    throw road_map_changed(roads.map.name);
  }
}

void finish_tagged_road_map(TaggedRoadMap& tagged, const RoadMapInput& roads,
                            const SegmentTable& segments, std::FILE* log) {
  tagged.output.commit();
  audit_sinks(roads, tagged.name, segments, log);
}

}  // namespace sinkmark
