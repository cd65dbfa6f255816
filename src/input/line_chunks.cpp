// A map's records in chunks of whole lines at fixed places of the file.
#include "input/line_chunks.hpp"

#include <algorithm>

namespace sinkmark {

LineChunks::LineChunks(TextReader& reader, std::size_t chunk_bytes)
    : name_(reader.name()), chunk_bytes_(std::max<std::size_t>(chunk_bytes, 1)) {
  TextReader::Rest rest = reader.take_rest();
  carry_ = std::move(rest.bytes);
  source_ = std::move(rest.source);
  first_line_ = rest.line;
  at_places_ = rest.source_ended || source_->reads_ahead();
}

// The text: the reader's bytes, then the source's rest. Copies up to size
// bytes from the place at on; fewer only at the end.
std::size_t LineChunks::text_at(std::uint64_t at, char* into, std::size_t size) const {
  std::size_t got = 0;
  if (at < carry_.size()) {
    got = carry_.copy(into, size, static_cast<std::size_t>(at));
    if (got == size) return got;
  }
  return got + source_->read_ahead(at + got - carry_.size(), into + got, size - got);
}

// The chunk k holds text when its first byte, k * chunk_bytes, is there: the
// first chunk past the end is found by doubling, then by halving.
std::uint64_t LineChunks::count() const {
  const auto has_text = [this](std::uint64_t chunk) {
    char byte = 0;
    return text_at(chunk * chunk_bytes_, &byte, 1) == 1;
  };
  if (!has_text(0)) return 0;
  std::uint64_t inside = 0;
  std::uint64_t past = 1;
  while (has_text(past)) {
    inside = past;
    past *= 2;
  }
  while (past - inside > 1) {
    const std::uint64_t middle = inside + (past - inside) / 2;
    (has_text(middle) ? inside : past) = middle;
  }
  return past;
}

namespace {

constexpr std::size_t NO_END = std::string::npos;

// Just past the first line end of the text from byte from on: a line feed, a
// carriage return and a line feed, or a carriage return alone. NO_END where
// there is none, or where the text ends in a carriage return and more of the
// file follows, whose first byte may be a line feed.
std::size_t past_line_end(std::string_view text, std::size_t from, bool text_ends_file) {
  for (std::size_t at = text.find_first_of("\r\n", from); at != NO_END;
       at = text.find_first_of("\r\n", at + 1)) {
    if (text[at] == '\n') return at + 1;
    if (at + 1 < text.size()) return text[at + 1] == '\n' ? at + 2 : at + 1;
    return text_ends_file ? at + 1 : NO_END;
  }
  return NO_END;
}

}  // namespace

// The chunk's text is read with the byte before it, which tells whether a
// line begins with it, and the byte after it, which tells whether a carriage
// return that ends it is a line end of its own.
std::optional<std::string_view> LineChunks::read(std::uint64_t chunk, std::size_t longest,
                                                 std::string& buffer) const {
  const std::uint64_t first = chunk * chunk_bytes_;
  const std::size_t before = first > 0 ? 1 : 0;
  const std::size_t owned = before + chunk_bytes_;
  // Only grown, so that its bytes are cleared once, not for every chunk.
  const auto room_for = [&buffer](std::size_t size) {
    if (buffer.size() < size) buffer.resize(size);
  };
  room_for(owned + 1);
  std::size_t filled = text_at(first - before, buffer.data(), owned + 1);
  bool ends_file = filled < owned + 1;
  const auto text = [&] { return std::string_view(buffer.data(), filled); };
  // The chunk's first line begins past the first line end from the byte before it.
  const std::size_t begin = before > 0 ? past_line_end(text(), 0, ends_file) : 0;
  if (begin == NO_END || begin >= std::min(owned, filled)) return std::string_view();
  // Its last line is the one that holds its last byte, read on to its line end.
  std::uint64_t at = first - before + filled;
  std::size_t end = past_line_end(text(), owned - 1, ends_file);
  for (std::size_t more = std::min<std::size_t>(chunk_bytes_, 4096); end == NO_END && !ends_file;
       more *= 2) {
    if (filled - owned > longest) return std::nullopt;
    const std::size_t scanned = filled;
    room_for(scanned + more);
    const std::size_t got = text_at(at, buffer.data() + scanned, more);
    filled = scanned + got;
    at += got;
    ends_file = got < more;
    end = past_line_end(text(), scanned - 1, ends_file);
  }
  return text().substr(begin, (end == NO_END ? filled : end) - begin);
}

TextReader LineChunks::reader_of(std::string_view text, std::int64_t first_line) const {
  // A buffer of a few dozen KiB, which the allocator keeps for the next chunk's
  // reader instead of mapping and unmapping one as large as the chunk.
  constexpr std::size_t READER_BYTES = std::size_t{64} << 10;
  return TextReader(memory_source(text), name_, std::min(text.size() + 1, READER_BYTES),
                    LineCount::line_ends, first_line);
}

}  // namespace sinkmark
