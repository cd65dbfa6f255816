// The reader of the input files.
#include "input/text_reader.hpp"

#include <algorithm>
#include <cstring>

namespace sinkmark {

bool is_blank_line(std::string_view line) {
  return std::all_of(line.begin(), line.end(), white_byte);
}

void ReadBuffer::grow(std::size_t size, std::size_t kept) {
  if (size <= size_) return;
  if (size > capacity_) {
    // At least double, so that a buffer grown a little at a time is copied
    // only a few times, and hold a few dozen bytes at least, so that a reader
    // of chunks of a few bytes does not grow it for every longer token.
    constexpr std::size_t SMALLEST_CAPACITY = 128;
    const std::size_t capacity = std::max({size, 2 * capacity_, SMALLEST_CAPACITY});
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(capacity);
    std::copy_n(bytes_.get(), kept, bytes.get());
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }
  size_ = size;
}

std::string_view LineFields::next() {
  const auto first = std::find_if_not(rest_.begin(), rest_.end(), white_byte);
  const auto last = std::find_if(first, rest_.end(), white_byte);
  const std::string_view field(rest_.data() + (first - rest_.begin()), last - first);
  rest_.remove_prefix(last - rest_.begin());
  return field;
}

TextReader::TextReader(std::unique_ptr<ByteSource> source, std::string name, std::size_t chunk,
                       LineCount count, std::int64_t first_line)
    : source_(std::move(source)),
      name_(std::move(name)),
      chunk_(std::max(chunk, std::size_t{1})),
      count_(count),
      line_(first_line),
      item_line_(first_line) {
  buffer_.grow(chunk_, 0);
}

TextReader open_reader(const SourceOpener& opener, const std::string& name, std::size_t chunk,
                       LineCount count) {
  return TextReader(opener.open(name), name, chunk, count);
}

// Keeps the unread bytes at the front of the buffer and reads more after them;
// false at the end of the file.
bool TextReader::refill() {
  if (eof_) return false;
  // The bytes before pos_ are about to go: settle the lines they hold.
  line();
  count_lines_to(pos_);
  const std::size_t kept = end_ - pos_;
  // A line or token that outgrows the buffer is kept at its front while it grows.
  if (pos_ > 0) std::memmove(buffer_.data(), buffer_.data() + pos_, kept);
  counted_ = 0;
  pos_ = 0;
  end_ = kept;
  newline_.known = false;
  carriage_return_.known = false;
  buffer_.grow(kept + chunk_, kept);
  const std::size_t got = source_->read(buffer_.data() + end_, buffer_.size() - end_);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += got;
  const char last = buffer_.data()[end_ - 1];
  last_was_newline_ = last == '\n' || (last == '\r' && count_ == LineCount::line_ends);
  return true;
}

// A pipe hands out what it has: read until the wanted bytes are there or the file ends.
void TextReader::fill_to(std::size_t wanted) {
  while (end_ - pos_ < wanted && refill()) {
  }
}

std::int64_t TextReader::line() const {
  if (item_line_ == UNKNOWN_LINE) {
    count_lines_to(token_start_);
    item_line_ = line_;
  }
  return item_line_;
}

// Each line feed ends a line; counting every line end, so does each carriage
// return, and a line feed after one ends none of its own.
void TextReader::count_lines_to(std::size_t offset) const {
  if (offset == counted_) return;
  const char* first = buffer_.data() + counted_;
  const char* last = buffer_.data() + offset;
  const bool every_end = count_ == LineCount::line_ends;
  std::int64_t ends = 0;
  for (const char* p = first;
       every_end && (p = static_cast<const char*>(std::memchr(p, '\r', last - p))) != nullptr;
       ++p) {
    ++ends;
  }
  for (const char* p = first;
       (p = static_cast<const char*>(std::memchr(p, '\n', last - p))) != nullptr; ++p) {
    if (!every_end || !(p == first ? counted_after_cr_ : p[-1] == '\r')) ++ends;
  }
  line_ += ends;
  counted_after_cr_ = last[-1] == '\r';
  counted_ = offset;
}

// The end of the file lies on its last line, not on the empty line after a final line end.
void TextReader::mark_end_of_file() {
  count_lines_to(end_);
  item_line_ = line_ - (last_was_newline_ && line_ > 1 ? 1 : 0);
}

void TextReader::fail_token_too_long() {
  count_lines_to(pos_);
  item_line_ = line_;
  fail(field_too_long(std::string_view(buffer_.data() + pos_, end_ - pos_), MAX_FIELD));
}

void TextReader::fail_line_too_long() {
  fail(line_too_long(std::string_view(buffer_.data() + pos_, end_ - pos_), MAX_FIELD));
}

// The offset of the first such byte at or after from, or end_ when the bytes
// read hold none; found with memchr, and remembered until from passes it.
std::size_t TextReader::find_byte(char byte, FoundByte& found, std::size_t from) {
  if (!found.known || found.at < from) {
    const char* data = buffer_.data();
    const auto* at = static_cast<const char*>(std::memchr(data + from, byte, end_ - from));
    found.at = at != nullptr ? static_cast<std::size_t>(at - data) : end_;
    found.known = true;
  }
  return found.at;
}

// The offset of the first line end at or after from, or end_ when the bytes read hold none.
std::size_t TextReader::find_line_end(std::size_t from) {
  return std::min(find_byte('\n', newline_, from), find_byte('\r', carriage_return_, from));
}

// The bytes of the line end at the offset: two for a CR LF.
std::size_t TextReader::line_end_length(std::size_t at) const {
  const char* data = buffer_.data();
  return data[at] == '\r' && at + 1 < end_ && data[at + 1] == '\n' ? 2 : 1;
}

bool TextReader::next_piece(std::string_view& piece) {
  // One byte past the piece tells whether a carriage return at its end begins a CR LF.
  fill_to(MAX_PIECE_BYTES);
  if (pos_ == end_) {
    mark_end_of_file();
    return false;
  }
  count_lines_to(pos_);
  item_line_ = line_;
  const char* start = buffer_.data() + pos_;
  const std::size_t span = std::min(MAX_PIECE, end_ - pos_);
  std::size_t length = std::min(find_line_end(pos_), pos_ + span) - pos_;
  line_in_pieces_ += length;
  if (line_in_pieces_ > MAX_FIELD) fail_line_too_long();
  if (length < span) {
    length += line_end_length(pos_ + length);
    line_in_pieces_ = 0;
  }
  piece = std::string_view(start, length);
  pos_ += length;
  return true;
}

bool TextReader::next_line(std::string_view& line) {
  count_lines_to(pos_);
  item_line_ = line_;
  line_in_pieces_ = 0;
  // The line's bytes seen so far, none of them a line end; a refill keeps them.
  std::size_t scanned = 0;
  for (;;) {
    const char* start = buffer_.data() + pos_;
    const std::size_t buffered = end_ - pos_;
    const std::size_t length = find_line_end(pos_ + scanned) - pos_;
    if (length > MAX_FIELD) fail_line_too_long();
    // A carriage return that ends the bytes read may begin a CR LF.
    if (length < buffered && (length + 1 < buffered || start[length] == '\n' || eof_)) {
      pos_ += length + line_end_length(pos_ + length);
      if (count_ == LineCount::line_ends) {
        // The line's end is the one line end passed.
        line_ = item_line_ + 1;
        counted_after_cr_ = buffer_.data()[pos_ - 1] == '\r';
        counted_ = pos_;
      }
      line = std::string_view(start, length);
      return true;
    }
    if (eof_) {
      if (buffered == 0) {
        mark_end_of_file();
        return false;
      }
      pos_ = end_;
      line = std::string_view(start, buffered);
      return true;
    }
    scanned = length;
    refill();
  }
}

TextReader::Rest TextReader::take_rest() {
  count_lines_to(pos_);
  Rest rest;
  rest.bytes.assign(buffer_.data() + pos_, end_ - pos_);
  rest.line = line_;
  rest.last_was_newline = last_was_newline_;
  rest.source_ended = eof_;
  rest.source = std::move(source_);
  return rest;
}

namespace {

[[noreturn]] void fail_field(const TextReader& reader, std::string_view token, int number,
                             const char* name, NumberStatus status, const char* expected) {
  if (token.empty()) throw field_failure(reader.name(), reader.line(), number, name, FIELD_MISSING);
  throw field_failure(reader.name(), reader.line(), number, name,
                      number_problem(token, status, expected, expected));
}

}  // namespace

std::int32_t integer_field(const TextReader& reader, std::string_view token, int number,
                           const char* name) {
  std::int32_t value = 0;
  const NumberStatus status = parse_integer(token, value);
  if (status != NumberStatus::ok) {
    fail_field(reader, token, number, name, status, A_32_BIT_INTEGER);
  }
  return value;
}

float real_field(const TextReader& reader, std::string_view token, int number, const char* name) {
  float value = 0;
  const NumberStatus status = parse_real(token, value);
  if (status != NumberStatus::ok) fail_field(reader, token, number, name, status, A_32_BIT_REAL);
  return value;
}

void SkipNotices::show(const TextReader& reader, const std::string& what) const {
  write_text(log_, record_skipped(reader.where(), what));
}

void SkipNotices::finish(const TextReader& reader) const {
  if (skipped_ == 0) return;
  write_text(log_, records_skipped_in_all(reader.name(), skipped_));
}

}  // namespace sinkmark
