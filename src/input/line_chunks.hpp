// The records of a map after its header, cut into chunks of whole lines at
// fixed places of the file, so that each thread reads and parses its own
// chunks at once, as the grid's values are read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input/byte_source.hpp"
#include "input/text_reader.hpp"

namespace sinkmark {

class LineChunks {
 public:
  // The text after what the reader has handed out; the reader is spent.
  LineChunks(TextReader& reader, std::size_t chunk_bytes);

  // Whether the text can be read at any place, so in chunks at once.
  bool at_places() const { return at_places_; }
  // The chunks that the text fills; only where it is read at places.
  std::uint64_t count() const;
  // Reads the lines of a chunk into buffer and returns their text: those that
  // begin in its bytes, the last one to its line end, a line ending as a
  // reader's map lines do. None where that line runs on for more than longest
  // bytes past the chunk. The buffer keeps its size for the next chunk.
  std::optional<std::string_view> read(std::uint64_t chunk, std::size_t longest,
                                       std::string& buffer) const;
  // The same, for a chunk whose last line may run on for any length.
  std::string_view read(std::uint64_t chunk, std::string& buffer) const {
    return *read(chunk, ~std::size_t{0}, buffer);
  }
  // The line of the text's first byte.
  std::int64_t first_line() const { return first_line_; }
  const std::string& name() const { return name_; }
  // A reader of a chunk's text, its lines counted from first_line.
  TextReader reader_of(std::string_view text, std::int64_t first_line) const;
  // The lines that a chunk's text spans, from its reader once at its end: the
  // chunk's line ends, where its text ends in one, as all chunks but the last do.
  static std::int64_t lines_of(const TextReader& at_end, std::string_view text) {
    return text.empty() ? 0 : at_end.line();
  }

 private:
  std::size_t text_at(std::uint64_t at, char* into, std::size_t size) const;

  std::string name_;
  std::size_t chunk_bytes_;
  std::string carry_;
  std::unique_ptr<ByteSource> source_;
  std::int64_t first_line_ = 1;
  bool at_places_ = false;
};

}  // namespace sinkmark
