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

TextReader::TextReader(std::unique_ptr<ByteSource> source, std::string name, std::size_t chunk)
    : source_(std::move(source)), name_(std::move(name)), chunk_(std::max(chunk, std::size_t{1})) {
  buffer_.grow(chunk_, 0);
}

TextReader open_reader(const SourceOpener& opener, const std::string& name, std::size_t chunk) {
  return TextReader(opener.open(name), name, chunk);
}

// Keeps the unread bytes at the front of the buffer and reads more after them;
// false at the end of the file.
bool TextReader::refill() {
  if (eof_) return false;
  // The bytes before pos_ are about to go: settle the lines they hold.
  line();
  count_lines_to(pos_);
  const std::size_t kept = end_ - pos_;
  std::memmove(buffer_.data(), buffer_.data() + pos_, kept);
  counted_ = 0;
  pos_ = 0;
  end_ = kept;
  buffer_.grow(kept + chunk_, kept);
  const std::size_t got = source_->read(buffer_.data() + end_, buffer_.size() - end_);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += got;
  last_was_newline_ = buffer_.data()[end_ - 1] == '\n';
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

void TextReader::count_lines_to(std::size_t offset) const {
  const char* end = buffer_.data() + offset;
  for (const char* p = buffer_.data() + counted_;
       (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr; ++p) {
    ++line_;
  }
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

bool TextReader::next_piece(std::string_view& piece) {
  fill_to(MAX_PIECE);
  if (pos_ == end_) {
    mark_end_of_file();
    return false;
  }
  const char* start = buffer_.data() + pos_;
  const std::size_t span = std::min(MAX_PIECE, end_ - pos_);
  const auto* line_end = static_cast<const char*>(std::memchr(start, '\n', span));
  const std::size_t length = line_end != nullptr ? line_end - start + 1 : span;
  piece = std::string_view(start, length);
  count_lines_to(pos_);
  item_line_ = line_;
  pos_ += length;
  return true;
}

bool TextReader::next_line(std::string_view& line) {
  long_line_.clear();
  count_lines_to(pos_);
  item_line_ = line_;
  for (;;) {
    const char* start = buffer_.data() + pos_;
    const auto* line_end = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
    if (line_end != nullptr) {
      pos_ += line_end - start + 1;
      line = held_line(start, line_end - start);
      return true;
    }
    if (end_ - pos_ >= chunk_) {
      long_line_.append(start, end_ - pos_);
      pos_ = end_;
    }
    if (!refill()) {
      if (pos_ == end_ && long_line_.empty()) {
        mark_end_of_file();
        return false;
      }
      line = held_line(buffer_.data() + pos_, end_ - pos_);
      pos_ = end_;
      return true;
    }
  }
}

// A line that outgrew the buffer has its beginning in long_line_.
std::string_view TextReader::held_line(const char* start, std::size_t length) {
  if (long_line_.empty()) return std::string_view(start, length);
  long_line_.append(start, length);
  return long_line_;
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

[[noreturn, gnu::always_inline]] inline void fail_field(const TextReader& reader,
                                                        std::string_view token, int number,
                                                        const char* name, NumberStatus status,
                                                        const char* expected) {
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
