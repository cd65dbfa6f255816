// The stream map reader: flags every listed cell as a stream channel.
#include "input/stream_map.hpp"

#include "input/map_records.hpp"

namespace sinkmark {

namespace {

struct StreamRecord {
  std::int32_t col = 0;
  std::int32_t row = 0;
};

// A record line begins with two integers, the column and the row; the rest of
// the line is ignored.
StreamRecord parse_stream_record(const TextReader& reader, std::string_view line) {
  LineFields fields(line);
  StreamRecord record;
  record.col = integer_field(reader, fields.next(), 1, "column");
  record.row = integer_field(reader, fields.next(), 2, "row");
  return record;
}

void load_stream_map(const Inputs& inputs, const RunArgs& args, BasinGrids& grids, std::FILE* log) {
  std::fputs("\nReading in stream locations...\n", log);
  std::int64_t records = 0;
  StreamRecord last;
  read_map_records(inputs, args.streammap, args.streamheader, log,
                   [&](const TextReader& reader, std::string_view line, SkipNotices& skips) {
                     last = parse_stream_record(reader, line);
                     ++records;
                     if (!grids.contains(last.col, last.row)) {
                       skips.skip(reader, [&] {
                         return outside_grid(grids.ncols, grids.nrows, last.col, last.row);
                       });
                       return;
                     }
                     grids.mark_stream(grids.index(static_cast<std::uint64_t>(last.row),
                                                   static_cast<std::uint64_t>(last.col)));
                   });
  grids.streams.finish();
  std::fprintf(log, "Number of lines in the input streams files = %lld\n",
               static_cast<long long>(records + args.streamheader));
  std::fputs("reached end of stream locations file\n", log);
  std::fprintf(log, "final location was col: %d, row: %d\n", last.col, last.row);
}

}  // namespace

HeldReport read_stream_map(const Inputs& inputs, const RunArgs& args, BasinGrids& grids) {
  return read_quietly([&](std::FILE* log) { load_stream_map(inputs, args, grids, log); });
}

}  // namespace sinkmark
