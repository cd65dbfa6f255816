// The road map reader: loads every road record onto the grid, with the limits
// on records per cell and on segment ids, and reports the missing ids. It runs
// before the grid's values are read, so that only the road cells' values need
// to be kept, and holds back what it has to say until the road map's turn.
#include "input/road_map.hpp"

#include <vector>

#include "input/map_records.hpp"

namespace sinkmark {

namespace {

constexpr int RECORD_FIELDS = 7;

// The limits' stops; where the command line set a limit, the stop says so.
[[noreturn]] void stop_cell_limit(const RunArgs& args) {
  throw road_cell_limit(args.max_roads_per_cell, args.max_roads_per_cell != NUMROADS);
}

[[noreturn]] void stop_id_limit(const RunArgs& args) {
  throw segment_id_limit(args.max_segment_id != MAXLINES - 1);
}

// The road entries of each cell counted so far, for the limit per cell: an
// open-addressing table of the road cells, so that it grows with the road map,
// not with the grid.
class EntriesPerCell {
 public:
  // Counts one more entry on the cell; returns the count before it.
  int add(std::uint64_t cell) {
    if (2 * (used_ + 1) > keys_.size()) grow();
    const std::size_t slot = find(cell);
    if (keys_[slot] == EMPTY) {
      keys_[slot] = cell;
      ++used_;
    }
    return counts_[slot]++;
  }

 private:
  static constexpr std::uint64_t EMPTY = ~std::uint64_t{0};

  std::size_t find(std::uint64_t cell) const {
    const std::size_t mask = keys_.size() - 1;
    std::size_t slot = static_cast<std::size_t>((cell * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (keys_[slot] != EMPTY && keys_[slot] != cell) slot = (slot + 1) & mask;
    return slot;
  }

  void grow() {
    std::vector<std::uint64_t> keys(std::max<std::size_t>(64, 2 * keys_.size()), EMPTY);
    std::vector<std::uint16_t> counts(keys.size(), 0);
    keys.swap(keys_);
    counts.swap(counts_);
    for (std::size_t slot = 0; slot < keys.size(); ++slot) {
      if (keys[slot] == EMPTY) continue;
      const std::size_t moved = find(keys[slot]);
      keys_[moved] = keys[slot];
      counts_[moved] = counts[slot];
    }
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint16_t> counts_;
  std::size_t used_ = 0;
};

// Enters one record on its cell; a record that has no place on the grid or in
// the segment table is skipped with a notice.
void load_record(const RoadRecord& record, const RunArgs& args, BasinGrids& grids,
                 SegmentTable& segments, EntriesPerCell& entries, const TextReader& reader,
                 SkipNotices& skips) {
  if (!grids.contains(record.col, record.row)) {
    skips.skip(reader,
               [&] { return outside_grid(grids.ncols, grids.nrows, record.col, record.row); });
    return;
  }
  if (record.id < 1) {
    skips.skip(reader, [&] { return id_below_one(record.id); });
    return;
  }
  const std::uint64_t cell =
      grids.index(static_cast<std::uint64_t>(record.row), static_cast<std::uint64_t>(record.col));
  if (entries.add(cell) >= args.max_roads_per_cell) stop_cell_limit(args);
  if (record.id > args.max_segment_id) stop_id_limit(args);
  segments.maxid = std::max(segments.maxid, record.id);
  grids.add_road(cell, record.id);
  segments.enter(record.id);
}

// Every missing id, or with a raised id limit the first few and how many more.
void write_missing_ids(const RunArgs& args, const SegmentTable& segments, std::FILE* log) {
  const std::int64_t shown = args.raised_id_limit() ? SkipNotices::SHOWN : segments.missing();
  std::int64_t written = 0;
  walk_segment_ids(
      segments,
      [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t id = first; id <= last && written < shown; ++id, ++written) {
          write_text(log, missing_segment_id(id));
        }
      },
      [](const Segment&) {});
  if (segments.missing() > written) {
    write_text(log, more_not_listed(args.roadmapin, segments.missing() - written,
                                    "more missing segment id"));
  }
}

void write_closing_lines(const RunArgs& args, const SegmentTable& segments, const RoadRecord& last,
                         std::FILE* log) {
  write_text(log, road_lines_read(segments.nroadrecords + args.roadheader));
  write_text(log, ROAD_MAP_END);
  write_text(log, road_final_location(last.col, last.row, last.id));
  write_text(log, maximum_road_id(segments.maxid));
  write_missing_ids(args, segments, log);
}

void load_road_map(const Inputs& inputs, const RunArgs& args, BasinGrids& grids,
                   SegmentTable& segments, std::FILE* log) {
  write_text(log, ROAD_BANNER);
  segments.clear();
  RoadRecord last;
  EntriesPerCell entries;
  read_map_records(inputs, args.roadmapin, args.roadheader, log,
                   [&](const TextReader& reader, std::string_view line, SkipNotices& skips) {
                     last = parse_road_record(reader, line);
                     ++segments.nroadrecords;
                     load_record(last, args, grids, segments, entries, reader, skips);
                   });
  // The grid's values and the sink locator walk the road cells in row-major order.
  grids.order_roads();
  segments.finish();
  write_closing_lines(args, segments, last, log);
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
    reader.fail(field_count_wrong(RECORD_FIELDS, count));
  }
  RoadRecord record;
  record.col = integer_field(reader, tokens[0], 1, COLUMN_FIELD);
  record.row = integer_field(reader, tokens[1], 2, ROW_FIELD);
  record.id = integer_field(reader, tokens[2], 3, ID_FIELD);
  for (std::size_t i = 0; i < record.values.size(); ++i) {
    record.values[i] = real_field(reader, tokens[3 + i], static_cast<int>(4 + i), REAL_FIELDS[i]);
  }
  return record;
}

HeldReport read_road_map(const Inputs& inputs, const RunArgs& args, BasinGrids& grids,
                         SegmentTable& segments) {
  HeldReport report =
      read_quietly([&](std::FILE* log) { load_road_map(inputs, args, grids, segments, log); });
  // A stopped run needs no values of road cells, and its entries are not in order.
  if (report.stop) std::vector<RoadEntry>().swap(grids.roads);
  return report;
}

}  // namespace sinkmark
