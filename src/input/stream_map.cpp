// The stream map reader: flags every listed cell as a stream channel.
#include "input/stream_map.hpp"

#include "input/map_records.hpp"
#include "input/stream_raster.hpp"

namespace sinkmark {

namespace {

struct StreamRecord {
  std::int32_t col = 0;
  std::int32_t row = 0;
};

// A record line begins with two integers, the column and the row; the rest of
// the line is ignored.
StreamRecord parse_stream_record(const TextReader& reader, std::string_view line) {
  // Each call to next() moves on one field, so the column must be read before the row.
  LineFields fields(line);
  StreamRecord record;
  record.col = integer_field(reader, fields.next(), 1, COLUMN_FIELD);
  record.row = integer_field(reader, fields.next(), 2, ROW_FIELD);
  return record;
}

void load_stream_map(const Inputs& inputs, const MapFile& streams, BasinGrids& grids,
                     std::FILE* log) {
  write_text(log, STREAM_BANNER);
  std::int64_t records = 0;
  // Kept outside the callback so that the closing log line can use it; a map without records
  // reports column 0, row 0.
  StreamRecord last;
  read_map_records(inputs, streams.name, streams.header_lines, log,
                   [&](const TextReader& reader, std::string_view line, SkipNotices& skips) {
                     // Set and counted before the grid check, so a skipped record still counts as
                     // read and can be the final location.
                     last = parse_stream_record(reader, line);
                     ++records;
                     if (!grids.contains(last.col, last.row)) {
                       skips.skip(reader, [&] {
                         return outside_grid(grids.ncols, grids.nrows, last.col, last.row);
                       });
                       return;
                     }
                     // The check above must come first: a negative row or column would wrap to a
                     // huge value in these casts.
                     grids.mark_stream(grids.index(static_cast<std::uint64_t>(last.row),
                                                   static_cast<std::uint64_t>(last.col)));
                   });
  grids.streams.finish();
  // Header lines count as read too: 2 header lines and 10 records, 3 of them outside the grid,
  // give 12.
  write_text(log, stream_lines_read(records + streams.header_lines));
  write_text(log, STREAM_MAP_END);
  write_text(log, stream_final_location(last.col, last.row));
}

}  // namespace

DeferredReport read_stream_map(const Inputs& inputs, const MapFile& streams, InputKind kind,
                               const std::string& dem, const GridHeader& header,
                               BasinGrids& grids) {
  return read_quietly([&](std::FILE* log) {
    // Only a raster is compared with the header's grid as a whole; a text map has each record
    // checked against the grid instead.
    if (kind == InputKind::raster) {
      load_stream_raster(streams.name, dem, header, grids, inputs.tuning, log);
    } else {
      load_stream_map(inputs, streams, grids, log);
    }
  });
}

}  // namespace sinkmark
