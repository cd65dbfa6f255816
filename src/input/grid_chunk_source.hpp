// The chunks of the elevation grid's text after its header, each a run of
// whole values, taken by several threads at once in the ring's order.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>

#include "input/grid_chunk_parse.hpp"
#include "input/text_reader.hpp"
#include "support/in_order_ring.hpp"

namespace sinkmark {

// A chunk's text and what it tells of the file; its buffer keeps its room
// from chunk to chunk.
struct Chunk {
  ReadBuffer buffer;
  // The text is buffer[begin, size).
  std::size_t begin = 0;
  std::size_t size = 0;
  std::uint64_t number = 0;
  // The text is the start of a field longer than any value may be.
  bool too_long = false;
  // The file ends within the chunk, and whether its last byte is a line end.
  bool ends_file = false;
  bool file_ends_in_newline = false;
  // A read that failed: the chunk holds nothing else.
  std::exception_ptr failure;

  ChunkText text() const {
    return ChunkText{std::string_view(buffer.data() + begin, size - begin), too_long};
  }
};

class GridChunkSource {
 public:
  GridChunkSource(std::unique_ptr<ByteSource> source, std::size_t chunk_bytes)
      : source_(std::move(source)), chunk_bytes_(chunk_bytes) {}
  virtual ~GridChunkSource() = default;
  GridChunkSource(const GridChunkSource&) = delete;
  GridChunkSource& operator=(const GridChunkSource&) = delete;

  // Gives the chunk's buffer the room that most chunks need, so that a thread
  // holds it before it takes part; std::bad_alloc when there is none.
  void make_room(Chunk& chunk) const { chunk.buffer.grow(1 + chunk_bytes_ + TAIL_BYTES, 0); }
  // Claims the next number of the ring and reads its chunk; false once nothing
  // more is to be read. A failed read is the chunk's failure.
  virtual bool take(Chunk& chunk, InOrderRing& ring) = 0;
  // Whether the file's size or modification time differ from those at its opening.
  bool changed_since_opened() const { return source_->changed_since_opened(); }

 protected:
  // Bytes read past a chunk at a time, at first, to end its last value.
  static constexpr std::size_t TAIL_BYTES = 64;

  const std::unique_ptr<ByteSource> source_;
  const std::size_t chunk_bytes_;
};

// The chunks of the text that the reader left: read at their offsets by every
// thread at once where the source can be read so, and otherwise in order, each
// cut at its last white byte.
std::unique_ptr<GridChunkSource> grid_chunk_source(TextReader::Rest rest, std::size_t chunk_bytes);

}  // namespace sinkmark
