// The chunks of the elevation grid's values: read at their offsets with
// pread, the chunk of number n at n times the chunk size, or read in order
// from a pipe, each cut at its last white byte.
#include "input/grid_chunk_source.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

namespace sinkmark {

namespace {

// A chunk holds the values that begin in it. The bytes of the reader come
// first, then the source's rest; every thread reads its chunk at once.
class ChunksAtOffsets : public GridChunkSource {
 public:
  ChunksAtOffsets(TextReader::Rest rest, std::size_t chunk_bytes)
      : GridChunkSource(std::move(rest.source), chunk_bytes),
        carry_(std::move(rest.bytes)),
        text_follows_newline_(rest.last_was_newline) {}

  bool take(Chunk& chunk, InOrderRing& ring) override {
    if (ended_.load(std::memory_order_relaxed) || !ring.claim(chunk.number)) return false;
    chunk.failure = nullptr;
    try {
      read_chunk(chunk);
    } catch (...) {
      chunk.failure = std::current_exception();
    }
    return true;
  }

 private:
  // Copies up to size bytes of the text from offset at on; fewer only at its end.
  std::size_t text_at(std::uint64_t at, char* into, std::size_t size) const {
    std::size_t got = 0;
    if (at < carry_.size()) {
      got = carry_.copy(into, size, static_cast<std::size_t>(at));
      if (got == size) return got;
    }
    return got + source_->read_ahead(at + got - carry_.size(), into + got, size - got);
  }

  // Reads the chunk's bytes, with the byte before them, to tell whether a value
  // runs into the chunk, and with the end of a value that runs on past it. The
  // chunk's text is its values: from the first that begins in it (after the end
  // of one that runs in) to the end of the last.
  void read_chunk(Chunk& chunk) {
    const std::uint64_t first = chunk.number * chunk_bytes_;
    const std::size_t before = first > 0 ? 1 : 0;
    const std::size_t wanted = before + chunk_bytes_;
    chunk.buffer.grow(wanted, 0);
    chunk.size = text_at(first - before, chunk.buffer.data(), wanted);
    chunk.too_long = false;
    chunk.ends_file = false;
    char* data = chunk.buffer.data();
    chunk.begin = std::min(before, chunk.size);
    if (before > 0 && !is_white(data[0])) {
      chunk.begin = static_cast<std::size_t>(
          std::find_if(data + chunk.begin, data + chunk.size, white_byte) - data);
    }
    if (chunk.size < wanted) {
      // A chunk taken before the end was known may lie wholly past it.
      chunk.ends_file = chunk.size > 0 || before == 0;
      chunk.file_ends_in_newline =
          chunk.size > 0 ? data[chunk.size - 1] == '\n' : text_follows_newline_;
      ended_.store(true, std::memory_order_relaxed);
      return;
    }
    // A value that runs on past the chunk is read to its end, to the end of
    // the file, or until it is longer than any field may be.
    if (chunk.begin == chunk.size || is_white(data[chunk.size - 1])) return;
    for (std::size_t more = TAIL_BYTES, scanned = chunk.size;; more *= 2) {
      const char* value_end = std::find_if(data + scanned, data + chunk.size, white_byte);
      if (value_end != data + chunk.size) {
        chunk.size = static_cast<std::size_t>(value_end - data);
        return;
      }
      if (chunk.size - wanted > MAX_FIELD) return;
      scanned = chunk.size;
      chunk.buffer.grow(chunk.size + more, chunk.size);
      data = chunk.buffer.data();
      const std::size_t got = text_at(first - before + chunk.size, data + chunk.size, more);
      if (got == 0) return;
      chunk.size += got;
    }
  }

  const std::string carry_;
  // Whether the last byte that the reader read is a line end: where the text
  // after the header is empty, the last byte of the file.
  const bool text_follows_newline_;
  // A chunk has found the end of the file: those after it need not be read.
  std::atomic<bool> ended_ = false;
};

// Each chunk is cut off the source's text at its last white byte; the field
// that runs on past it stays for the next chunk. One thread reads at a time.
class ChunksInOrder : public GridChunkSource {
 public:
  ChunksInOrder(TextReader::Rest rest, std::size_t chunk_bytes)
      : GridChunkSource(std::move(rest.source), chunk_bytes),
        carry_(std::move(rest.bytes)),
        source_ended_(rest.source_ended),
        last_was_newline_(rest.last_was_newline) {}

  bool take(Chunk& chunk, InOrderRing& ring) override {
    std::lock_guard lock(mutex_);
    if (exhausted_ || !ring.claim(chunk.number)) return false;
    chunk.failure = nullptr;
    try {
      cut_chunk(chunk);
      exhausted_ = chunk.too_long || chunk.ends_file;
    } catch (...) {
      chunk.failure = std::current_exception();
      exhausted_ = true;
    }
    return true;
  }

 private:
  void cut_chunk(Chunk& chunk) {
    chunk.buffer.grow(carry_.size(), 0);
    chunk.begin = 0;
    chunk.size = carry_.copy(chunk.buffer.data(), carry_.size());
    carry_.clear();
    chunk.too_long = false;
    for (std::size_t unsearched = 0;;) {
      const char* data = chunk.buffer.data();
      const char* cut = std::find_if(std::make_reverse_iterator(data + chunk.size),
                                     std::make_reverse_iterator(data + unsearched), white_byte)
                            .base();
      if (cut != data + unsearched) {
        carry_.assign(cut, data + chunk.size);
        chunk.size = static_cast<std::size_t>(cut - data);
        break;
      }
      unsearched = chunk.size;
      if (source_ended_) break;
      if (chunk.size > MAX_FIELD) {
        chunk.too_long = true;
        break;
      }
      read_more(chunk);
    }
    chunk.ends_file = !chunk.too_long && source_ended_ && carry_.empty();
    chunk.file_ends_in_newline = last_was_newline_;
  }

  void read_more(Chunk& chunk) {
    chunk.buffer.grow(chunk.size + chunk_bytes_, chunk.size);
    const std::size_t got = source_->read(chunk.buffer.data() + chunk.size, chunk_bytes_);
    chunk.size += got;
    if (got == 0) {
      source_ended_ = true;
    } else {
      last_was_newline_ = chunk.buffer.data()[chunk.size - 1] == '\n';
    }
  }

  // Guarded by mutex_: the source's reading and the field carried to the next chunk.
  std::mutex mutex_;
  std::string carry_;
  bool source_ended_;
  bool last_was_newline_;
  bool exhausted_ = false;
};

}  // namespace

std::unique_ptr<GridChunkSource> grid_chunk_source(TextReader::Rest rest, std::size_t chunk_bytes) {
  if (!rest.source_ended && rest.source->reads_ahead()) {
    return std::make_unique<ChunksAtOffsets>(std::move(rest), chunk_bytes);
  }
  return std::make_unique<ChunksInOrder>(std::move(rest), chunk_bytes);
}

}  // namespace sinkmark
