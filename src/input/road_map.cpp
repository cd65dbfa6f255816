// The road map reader: loads every road record onto the grid, with the limits
// on records per cell and on segment ids, and reports the missing ids. It runs
// before the grid's values are read, so that only the road cells' values need
// to be kept, and holds back what it has to say until the road map's turn.
#include "input/road_map.hpp"

#include <atomic>
#include <vector>

#include "input/line_chunks.hpp"
#include "input/map_records.hpp"
#include "input/road_order.hpp"
#include "support/parallel_for.hpp"

namespace sinkmark {

namespace {

constexpr int RECORD_FIELDS = 7;

// The limits' stops; where the command line set a limit, the stop says so.
[[noreturn]] void stop_cell_limit(const RoadMapInput& roads) {
  throw road_cell_limit(roads.max_roads_per_cell, roads.max_roads_per_cell != NUMROADS);
}

[[noreturn]] void stop_id_limit(const RoadMapInput& roads) {
  throw segment_id_limit(roads.max_segment_id, roads.max_segment_id != MAXLINES - 1);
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
void load_record(const RoadRecord& record, const RoadMapInput& roads, BasinGrids& grids,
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
  if (entries.add(cell) >= roads.max_roads_per_cell) stop_cell_limit(roads);
  if (record.id > roads.max_segment_id) stop_id_limit(roads);
  segments.maxid = std::max(segments.maxid, record.id);
  grids.add_road(cell, record.id);
  segments.enter(record.id);
}

// Every missing id, or with a raised id limit the first few and how many more.
void write_missing_ids(const RoadMapInput& roads, const SegmentTable& segments, std::FILE* log) {
  const std::int64_t shown = roads.raised_id_limit() ? SkipNotices::SHOWN : segments.missing();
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
    write_text(log, more_not_listed(roads.map.name, segments.missing() - written,
                                    "more missing segment id"));
  }
}

void write_closing_lines(const RoadMapInput& roads, const SegmentTable& segments,
                         const RoadRecord& last, std::FILE* log) {
  write_text(log, road_lines_read(segments.nroadrecords + roads.map.header_lines));
  write_text(log, ROAD_MAP_END);
  write_text(log, road_final_location(last.col, last.row, last.id));
  write_text(log, maximum_road_id(segments.maxid));
  write_missing_ids(roads, segments, log);
}

// Reads the records one after the other.
RoadRecord read_records_in_turn(const Inputs& inputs, const RoadMapInput& roads, BasinGrids& grids,
                                SegmentTable& segments, std::FILE* log) {
  RoadRecord last;
  EntriesPerCell entries;
  read_map_records(inputs, roads.map.name, roads.map.header_lines, log,
                   [&](const TextReader& reader, std::string_view line, SkipNotices& skips) {
                     last = parse_road_record(reader, line);
                     ++segments.nroadrecords;
                     load_record(last, roads, grids, segments, entries, reader, skips);
                   });
  // The grid's values and the sink locator walk the road cells in row-major order.
  grids.order_roads();
  return last;
}

// A road map line runs on for at most this many bytes past its chunk before
// the chunks are given up for a reading in turn, which holds no more than a
// line of it at a time.
constexpr std::size_t LONGEST_RUN_ON = 4 * MAX_FIELD;

// What one chunk of the road map holds, read and parsed on its own.
struct ChunkRecords {
  // The entries of the records on the grid whose ids lie from 1 to the limit,
  // and their ids, a run of equal ids once.
  std::vector<RoadEntry> entries;
  std::vector<std::int32_t> ids;
  std::int32_t maxid = 0;
  std::int64_t records = 0;
  RoadRecord last;
  // The lines that the chunk spans.
  std::int64_t lines = 0;
  // The first few records skipped: their lines in the chunk, counted from 1,
  // and the entries before them.
  struct Skip {
    std::int64_t line;
    std::uint64_t entries_before;
    std::string what;
  };
  std::vector<Skip> skips;
  std::int64_t skipped = 0;
  // How the chunk ends: at its end, or at a record that stops the run: a
  // record that is not one, or one whose id is beyond the limit, on end_cell.
  enum class End { whole, bad_record, id_beyond_limit };
  End end = End::whole;
  std::uint64_t end_cell = 0;
  // A line runs on too far past the chunk.
  bool cut_short = false;
};

template <typename What>
void skip_in_chunk(ChunkRecords& chunk, const TextReader& reader, What what) {
  if (chunk.skipped++ < SkipNotices::SHOWN) {
    chunk.skips.push_back({reader.line(), chunk.entries.size(), what()});
  }
}

// Enters one record of a chunk; false at a record that stops the run.
bool take_record(const RoadRecord& record, const RoadMapInput& roads, const BasinGrids& grids,
                 const TextReader& reader, ChunkRecords& chunk) {
  if (!grids.contains(record.col, record.row)) {
    skip_in_chunk(chunk, reader,
                  [&] { return outside_grid(grids.ncols, grids.nrows, record.col, record.row); });
    return true;
  }
  if (record.id < 1) {
    skip_in_chunk(chunk, reader, [&] { return id_below_one(record.id); });
    return true;
  }
  const std::uint64_t cell =
      grids.index(static_cast<std::uint64_t>(record.row), static_cast<std::uint64_t>(record.col));
  if (record.id > roads.max_segment_id) {
    chunk.end = ChunkRecords::End::id_beyond_limit;
    chunk.end_cell = cell;
    return false;
  }
  chunk.entries.push_back({cell, record.id, 0.0f});
  if (chunk.ids.empty() || chunk.ids.back() != record.id) chunk.ids.push_back(record.id);
  chunk.maxid = std::max(chunk.maxid, record.id);
  return true;
}

// Reads a record line as parse_road_record does, but says false where that
// stops the run: a chunk needs only to know where its first bad record lies,
// and the stop is made once, where the run reports it (stop_at_bad_record).
bool read_road_record(std::string_view line, RoadRecord& record) {
  RealTexts reals;
  if (read_plain_record(line, record, reals)) return true;
  LineFields fields(line);
  std::array<std::string_view, RECORD_FIELDS> tokens;
  int count = 0;
  for (std::string_view token = fields.next(); !token.empty(); token = fields.next()) {
    if (count == RECORD_FIELDS) return false;
    tokens[count++] = token;
  }
  if (count != RECORD_FIELDS || parse_integer(tokens[0], record.col) != NumberStatus::ok ||
      parse_integer(tokens[1], record.row) != NumberStatus::ok ||
      parse_integer(tokens[2], record.id) != NumberStatus::ok) {
    return false;
  }
  for (std::size_t i = 0; i < record.values.size(); ++i) {
    if (parse_real(tokens[3 + i], record.values[i]) != NumberStatus::ok) return false;
  }
  return true;
}

// The buffer of a chunk's text, kept by each thread from chunk to chunk.
std::string& chunk_buffer() {
  thread_local std::string buffer;
  return buffer;
}

void parse_chunk(const LineChunks& chunks, std::uint64_t index, const RoadMapInput& roads,
                 const BasinGrids& grids, ChunkRecords& chunk) {
  const std::optional<std::string_view> read = chunks.read(index, LONGEST_RUN_ON, chunk_buffer());
  if (!read) {
    chunk.cut_short = true;
    return;
  }
  const std::string_view text = *read;
  // A chunk in which no line begins holds nothing, and spans no line.
  if (text.empty()) return;
  // Room for the entries of records of a few dozen bytes at once.
  constexpr std::size_t RECORD_BYTES = 32;
  chunk.entries.reserve(text.size() / RECORD_BYTES);
  TextReader reader = chunks.reader_of(text, 1);
  std::string_view line;
  try {
    while (reader.next_line(line)) {
      if (is_blank_line(line)) continue;
      RoadRecord record;
      if (!read_road_record(line, record)) {
        chunk.end = ChunkRecords::End::bad_record;
        return;
      }
      chunk.last = record;
      ++chunk.records;
      if (!take_record(chunk.last, roads, grids, reader, chunk)) return;
    }
  } catch (const Stop&) {
    chunk.end = ChunkRecords::End::bad_record;
    return;
  }
  chunk.lines = LineChunks::lines_of(reader, text);
}

// The chunks' records placed in the road map's order: the skip notices at
// their lines, the counts, the ids, and the first record that stops the run.
class ChunkPlacing {
 public:
  ChunkPlacing(const LineChunks& chunks, const RoadMapInput& roads, unsigned threads,
               BasinGrids& grids, SegmentTable& segments, std::FILE* log)
      : chunks_(chunks),
        roads_(roads),
        threads_(threads),
        grids_(grids),
        segments_(segments),
        log_(log) {}

  // False, having entered nothing, where a line runs on too far for its chunk.
  bool place(std::vector<ChunkRecords>& results, RoadRecord& last) {
    const std::size_t ending = ending_chunk(results);
    for (std::size_t index = 0; index <= ending; ++index) {
      if (results[index].cut_short) return false;
    }
    std::vector<std::vector<RoadEntry>> entries;
    std::int64_t lines_before = chunks_.first_line();
    for (std::size_t index = 0; index <= ending; ++index) {
      ChunkRecords& chunk = results[index];
      for (ChunkRecords::Skip& skip : chunk.skips) {
        if (shown_.size() < SkipNotices::SHOWN) {
          shown_.push_back({lines_before + skip.line - 1, entries_before_ + skip.entries_before,
                            std::move(skip.what)});
        }
      }
      skipped_ += chunk.skipped;
      segments_.nroadrecords += chunk.records;
      if (chunk.records > 0) last = chunk.last;
      segments_.maxid = std::max(segments_.maxid, chunk.maxid);
      for (const std::int32_t id : chunk.ids) segments_.enter(id);
      entries_before_ += chunk.entries.size();
      entries.push_back(std::move(chunk.entries));
      if (index < ending) lines_before += chunk.lines;
    }
    if (entries_before_ >= MOST_ORDERED_ENTRIES) return false;
    const std::uint64_t beyond =
        order_road_entries(entries, grids_.roads, roads_.max_roads_per_cell, threads_);
    finish(results[ending], ending, lines_before, beyond);
    return true;
  }

 private:
  // The chunk that a record stopping the run ends, or else the last.
  static std::size_t ending_chunk(const std::vector<ChunkRecords>& results) {
    std::size_t index = 0;
    while (index + 1 < results.size() && results[index].end == ChunkRecords::End::whole) ++index;
    return index;
  }

  // Writes the notices before the place in the road map's entries.
  void show_skips_before(std::uint64_t entries) const {
    for (const ChunkRecords::Skip& skip : shown_) {
      if (skip.entries_before <= entries) {
        write_text(log_, record_skipped(file_line(chunks_.name(), skip.line), skip.what));
      }
    }
  }

  // The record with an id beyond the limit comes first to a full cell.
  bool ends_on_full_cell(const ChunkRecords& chunk) const {
    if (chunk.end != ChunkRecords::End::id_beyond_limit) return false;
    const auto [first, last] = std::equal_range(
        grids_.roads.begin(), grids_.roads.end(), RoadEntry{chunk.end_cell, 0, 0.0f},
        [](const RoadEntry& a, const RoadEntry& b) { return a.cell < b.cell; });
    return last - first >= roads_.max_roads_per_cell;
  }

  void finish(const ChunkRecords& ending, std::size_t index, std::int64_t lines_before,
              std::uint64_t beyond) {
    if (beyond == NO_ENTRY && ends_on_full_cell(ending)) beyond = entries_before_;
    if (beyond != NO_ENTRY) {
      show_skips_before(beyond);
      stop_cell_limit(roads_);
    }
    show_skips_before(NO_ENTRY);
    if (ending.end == ChunkRecords::End::bad_record) {
      stop_at_bad_record(chunks_, index, lines_before);
    }
    if (ending.end == ChunkRecords::End::id_beyond_limit) stop_id_limit(roads_);
    if (skipped_ > 0) write_text(log_, records_skipped_in_all(chunks_.name(), skipped_));
  }

  const LineChunks& chunks_;
  const RoadMapInput& roads_;
  unsigned threads_;
  BasinGrids& grids_;
  SegmentTable& segments_;
  std::FILE* log_;
  std::vector<ChunkRecords::Skip> shown_;
  std::int64_t skipped_ = 0;
  std::uint64_t entries_before_ = 0;
};

// Reads the records in chunks on all threads, even one: the ordering of the
// entries also takes the place of a count per cell; false, having entered
// nothing, where the road map cannot be read so.
bool read_records_in_chunks(const Inputs& inputs, const RoadMapInput& roads, BasinGrids& grids,
                            SegmentTable& segments, RoadRecord& last, std::FILE* log) {
  if (!inputs.opener.is_regular_file(roads.map.name)) return false;
  TextReader reader = inputs.open(roads.map.name);
  take_header_pieces(reader, roads.map.header_lines, [](std::string_view) {});
  const LineChunks chunks(reader, inputs.tuning.chunk);
  if (!chunks.at_places()) return false;
  std::vector<ChunkRecords> results(static_cast<std::size_t>(chunks.count()));
  if (results.empty()) results.resize(1);
  // A chunk after one that ends the run is never placed, so it is not parsed.
  std::atomic<std::uint64_t> first_ending = results.size();
  for_each_item(inputs.tuning.threads, results.size(), [&](std::uint64_t index) {
    if (index > first_ending.load(std::memory_order_relaxed)) return;
    ChunkRecords& chunk = results[static_cast<std::size_t>(index)];
    parse_chunk(chunks, index, roads, grids, chunk);
    if (chunk.end == ChunkRecords::End::whole) return;
    for (std::uint64_t seen = first_ending.load();
         index < seen && !first_ending.compare_exchange_weak(seen, index);) {
    }
  });
  ChunkPlacing placing(chunks, roads, inputs.tuning.threads, grids, segments, log);
  if (placing.place(results, last)) return true;
  segments.clear();
  grids.roads.clear();
  return false;
}

void load_road_map(const Inputs& inputs, const RoadMapInput& roads, BasinGrids& grids,
                   SegmentTable& segments, std::FILE* log) {
  write_text(log, ROAD_BANNER);
  segments.clear();
  RoadRecord last;
  if (!read_records_in_chunks(inputs, roads, grids, segments, last, log)) {
    last = read_records_in_turn(inputs, roads, grids, segments, log);
  }
  segments.finish();
  write_closing_lines(roads, segments, last, log);
}

// Reads a record line in the plain form, one pass over its bytes.
class PlainRecord {
 public:
  explicit PlainRecord(std::string_view line) : p_(line.data()), end_(p_ + line.size()) {}

  bool read(RoadRecord& record, RealTexts& reals) {
    if (!integer(record.col) || !integer(record.row) || !integer(record.id)) return false;
    for (std::size_t i = 0; i < reals.size(); ++i) {
      if (!real(record.values[i], reals[i])) return false;
    }
    skip_white();
    return p_ == end_;
  }

 private:
  static constexpr int MOST_DIGITS = 9;

  void skip_white() {
    while (p_ < end_ && is_white(*p_)) ++p_;
  }

  bool integer(std::int32_t& value) {
    skip_white();
    const bool negative = p_ < end_ && *p_ == '-';
    if (negative) ++p_;
    const char* const first = p_;
    std::int32_t magnitude = 0;
    for (; p_ < end_ && *p_ >= '0' && *p_ <= '9'; ++p_) {
      if (p_ - first == MOST_DIGITS) return false;
      magnitude = magnitude * 10 + (*p_ - '0');
    }
    value = negative ? -magnitude : magnitude;
    return p_ > first && (p_ == end_ || is_white(*p_));
  }

  bool real(float& value, std::string_view& text) {
    skip_white();
    const char* const first = p_;
    while (p_ < end_ && !is_white(*p_)) ++p_;
    text = std::string_view(first, static_cast<std::size_t>(p_ - first));
    return parse_short_decimal(first, p_, value);
  }

  const char* p_;
  const char* end_;
};

}  // namespace

bool read_plain_record(std::string_view line, RoadRecord& record, RealTexts& reals) {
  return PlainRecord(line).read(record, reals);
}

RoadRecord parse_road_record(const TextReader& reader, std::string_view line) {
  RealTexts reals;
  if (RoadRecord plain; read_plain_record(line, plain, reals)) return plain;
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

void stop_at_bad_record(const LineChunks& chunks, std::uint64_t chunk, std::int64_t first_line) {
  std::string buffer;
  TextReader reader = chunks.reader_of(chunks.read(chunk, buffer), first_line);
  std::string_view line;
  while (reader.next_line(line)) {
    if (!is_blank_line(line)) parse_road_record(reader, line);
  }
  throw map_changed_while_read(chunks.name());
}

DeferredReport read_road_map(const Inputs& inputs, const RoadMapInput& roads, BasinGrids& grids,
                             SegmentTable& segments) {
  DeferredReport report =
      read_quietly([&](std::FILE* log) { load_road_map(inputs, roads, grids, segments, log); });
  // A stopped run needs no values of road cells, and its entries are not in order.
  if (report.stop) std::vector<RoadEntry>().swap(grids.roads);
  return report;
}

}  // namespace sinkmark
