// Fuzzes the stream map reader on a fixed 7 by 5 grid. The first input byte
// gives the header line count, the rest is the stream map.
#include <new>

#include "fuzz_support.hpp"

using namespace sinkmark_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string streams = private_dir() + "/streams.txt";
  sinkmark::RunArgs args;
  args.streammap = streams;
  args.streamheader = size > 0 ? header_count(data[0]) : 0;
  write_file(streams, size > 0 ? as_text(data + 1, size - 1) : std::string_view());
  sinkmark::BasinGrids& grids = fixed_grid();
  try {
    sinkmark::read_stream_map(args, grids, null_log());
    // The stream map sets stream flags and nothing else.
    for (std::size_t cell = 0; cell < grids.cell_count(); ++cell) {
      if ((grids.cells[cell] & ~sinkmark::STREAM_FLAG) != 0) {
        finding("the stream map set more than stream flags");
      }
    }
    if (!grids.roads.empty()) finding("the stream map added road entries");
  } catch (const sinkmark::Stop& stop) {
    expect_failure_status(stop);
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
