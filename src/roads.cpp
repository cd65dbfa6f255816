// The road map reader: loads every road record onto the grid, with the limits
// on entries per cell and on segment ids, and reports the missing ids.
#include <algorithm>

#include "phases.hpp"

namespace sinkmark {

namespace {

constexpr int RECORD_FIELDS = 7;
constexpr std::array<const char*, 4> REAL_NAMES = {"first real", "second real", "third real",
                                                   "fourth real"};

[[noreturn]] void stop_cell_limit() {
  throw Stop("The number of roads per grid cell exceeds the defined maximum " +
                 std::to_string(NUMROADS) + "\nChange #define NUMROADS and recompile.\n",
             Channel::standard_error, EXIT_STOPPED);
}

[[noreturn]] void stop_id_limit() {
  throw Stop(
      "Number of road segments exceeds defined maximum.\nEdit #define MAXLINES and recompile.\n",
      Channel::standard_error, EXIT_STOPPED);
}

// Enters one record on its cell; a record that has no place on the grid or in
// the segment table is skipped with a notice.
void load_record(const RoadRecord& record, BasinGrids& grids, SegmentTable& segments,
                 const TextReader& reader, SkipNotices& skips) {
  if (!grids.contains(record.col, record.row)) {
    skips.skip(reader, outside_grid(grids, record.col, record.row));
    return;
  }
  if (record.id < 1) {
    skips.skip(reader, "segment id " + std::to_string(record.id) + " is below 1");
    return;
  }
  const std::size_t cell = grids.index(record.row, record.col);
  if (grids.nroads(cell) >= NUMROADS) stop_cell_limit();
  segments.maxid = std::max(segments.maxid, record.id);
  if (segments.maxid >= MAXLINES) stop_id_limit();
  grids.cells[cell] += 1 << NROADS_SHIFT;
  grids.roads.push_back({cell, record.id});
  segments.seen[record.id - 1] = 1;
}

void write_closing_lines(const RunArgs& args, const SegmentTable& segments, const RoadRecord& last,
                         std::FILE* log) {
  std::fprintf(log, "Number of lines in the input roads files = %lld\n",
               static_cast<long long>(segments.nroadrecords + args.roadheader));
  std::fputs("reached end of road locations file\n", log);
  std::fprintf(log, "final location was col %d row %d id %d\n", last.col, last.row, last.id);
  std::fprintf(log, "maximum road id number is %d\n", segments.maxid);
  for (std::int32_t id = 1; id <= segments.maxid; ++id) {
    if (segments.seen[id - 1] == 0) std::fprintf(log, "missing segment id #%d\n", id);
  }
}

}  // namespace

RoadRecord parse_road_record(const TextReader& reader, std::string_view line) {
  LineFields fields(line);
  std::array<std::string_view, RECORD_FIELDS> tokens;
  int count = 0;
  for (std::string_view token = fields.next(); !token.empty(); token = fields.next()) {
    if (count < RECORD_FIELDS) tokens[count] = token;
    ++count;
  }
  if (count != RECORD_FIELDS) {
    reader.fail("expected " + std::to_string(RECORD_FIELDS) + " fields, found " +
                std::to_string(count));
  }
  RoadRecord record;
  record.col = integer_field(reader, tokens[0], 1, "column");
  record.row = integer_field(reader, tokens[1], 2, "row");
  record.id = integer_field(reader, tokens[2], 3, "id");
  for (std::size_t i = 0; i < record.values.size(); ++i) {
    record.values[i] = real_field(reader, tokens[3 + i], static_cast<int>(4 + i), REAL_NAMES[i]);
  }
  return record;
}

void read_road_map(const RunArgs& args, BasinGrids& grids, SegmentTable& segments, std::FILE* log) {
  std::fputs("reading in road locations\n", log);
  segments.maxid = 0;
  segments.nroadrecords = 0;
  RoadRecord last;
  read_map_records(args.roadmapin, args.roadheader, log,
                   [&](const TextReader& reader, std::string_view line, SkipNotices& skips) {
                     last = parse_road_record(reader, line);
                     ++segments.nroadrecords;
                     load_record(last, grids, segments, reader, skips);
                   });
  // The sink locator walks the road cells in row-major order; the stable sort
  // keeps a cell's entries in the order of the road map.
  std::stable_sort(grids.roads.begin(), grids.roads.end(),
                   [](const RoadEntry& a, const RoadEntry& b) { return a.cell < b.cell; });
  write_closing_lines(args, segments, last, log);
}

}  // namespace sinkmark
