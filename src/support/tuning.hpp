// How much of the machine a run uses: its threads and the size of its chunks.
#pragma once

#include <cstddef>

namespace sinkmark {

// Bytes of text read per chunk, and cells of the raster made per block.
inline constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 19;
// Bytes that an output file gathers before it writes them.
inline constexpr std::size_t WRITE_BUFFER_BYTES = std::size_t{1} << 20;

struct Tuning {
  unsigned threads = 1;
  std::size_t chunk = CHUNK_BYTES;
};

// The threads come from SINKMARK_THREADS, or else are the processors that the
// process may run on. SINKMARK_CHUNK_BYTES, for tests only, makes the chunks
// small, so that their boundaries fall everywhere.
Tuning tuning_from_environment();

}  // namespace sinkmark
