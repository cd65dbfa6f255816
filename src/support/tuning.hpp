// How much of the machine a run uses: its threads and the size of its chunks.
#pragma once

#include <cstddef>

namespace sinkmark {

struct Tuning {
  unsigned threads = 1;
  // Bytes read, and raster text made, per chunk.
  std::size_t chunk = std::size_t{1} << 19;
};

// The threads come from SINKMARK_THREADS, or else are the processors that the
// process may run on. SINKMARK_CHUNK_BYTES, for tests only, makes the chunks
// small, so that their boundaries fall everywhere.
Tuning tuning_from_environment();

}  // namespace sinkmark
