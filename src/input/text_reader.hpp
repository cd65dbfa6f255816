// The reader of the input files: one buffer over a byte source that hands out
// tokens, header pieces and lines, and knows the line of each for the messages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "input/byte_source.hpp"
#include "support/messages.hpp"
#include "support/numbers.hpp"
#include "support/tuning.hpp"

namespace sinkmark {

// A line ends at a line feed, a carriage return and line feed, or a carriage
// return alone. Header lines of the maps are taken in pieces of at most this
// many characters, a line end counting as one, and so at most one byte more.
inline constexpr std::size_t MAX_PIECE = 254;
inline constexpr std::size_t MAX_PIECE_BYTES = MAX_PIECE + 1;
// No field of any input, and no line of a map, is longer; a longer one stops the run.
inline constexpr std::size_t MAX_FIELD = std::size_t{1} << 20;

// Whether a line holds only white space, or nothing.
bool is_blank_line(std::string_view line);

// The bytes of a read buffer, grown without filling them: every byte is read
// into before it is looked at. Its size is the largest room asked for, so
// that a reader asks its source for the bytes it means to, however much
// storage lies behind them.
class ReadBuffer {
 public:
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  // Room for at least size bytes, the first kept of them kept.
  void grow(std::size_t size, std::size_t kept);

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Splits one line into its white-space separated fields.
class LineFields {
 public:
  explicit LineFields(std::string_view line) : rest_(line) {}
  // The next field, or an empty view when the line has no more.
  std::string_view next();

 private:
  std::string_view rest_;
};

// What a reader's line numbers count: every line end, as the maps' lines end,
// or line feeds only, as the elevation grid's values are numbered.
enum class LineCount { line_ends, line_feeds };

class TextReader {
 public:
  // The source's first byte lies on line first_line of the file.
  TextReader(std::unique_ptr<ByteSource> source, std::string name, std::size_t chunk = CHUNK_BYTES,
             LineCount count = LineCount::line_ends, std::int64_t first_line = 1);

  const std::string& name() const { return name_; }
  // Line of the last token, piece or line handed out, or of the end of the file.
  std::int64_t line() const;
  std::string where() const { return file_line(name_, line()); }
  // Stops the run with the message's pieces, at the file and line.
  [[noreturn]] void fail(std::string_view what) const { fail({what}); }
  [[noreturn]] void fail(std::initializer_list<std::string_view> what) const {
    throw data_failure(name_, line(), what);
  }

  // The next run of non-white characters, or an empty view at the end of the file.
  std::string_view next_token();
  // The characters up to and including the next line end, at most MAX_PIECE of them;
  // false at the end of the file. A line whose pieces, taken in turn, come to more
  // than MAX_FIELD characters stops the run.
  bool next_piece(std::string_view& piece);
  // Gives back the last token, which the next token, piece or line, or the
  // rest, then begins with.
  void unread_token() { pos_ = token_start_; }
  // The rest of the current line without its line end; false at the end of the
  // file. A line of more than MAX_FIELD characters stops the run.
  bool next_line(std::string_view& line);

  // What follows the last token handed out, for a reader of its own: the bytes
  // already read, the line they begin on, whether the last byte read so far was
  // a line end that the line numbers count, and the source of the rest. The
  // reader is spent afterwards.
  struct Rest {
    std::string bytes;
    std::int64_t line = 1;
    bool last_was_newline = false;
    bool source_ended = false;
    std::unique_ptr<ByteSource> source;
  };
  Rest take_rest();

 private:
  struct FoundByte {
    std::size_t at = 0;
    bool known = false;
  };

  bool refill();
  void fill_to(std::size_t wanted);
  void count_lines_to(std::size_t offset) const;
  void mark_end_of_file();
  std::size_t find_byte(char byte, FoundByte& found, std::size_t from);
  std::size_t find_line_end(std::size_t from);
  std::size_t line_end_length(std::size_t at) const;
  [[noreturn]] void fail_token_too_long();
  [[noreturn]] void fail_line_too_long();

  std::unique_ptr<ByteSource> source_;
  std::string name_;
  std::size_t chunk_;
  LineCount count_;
  ReadBuffer buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool last_was_newline_ = false;
  // Lines are counted only when a line number is asked for, off the hot path:
  // line_ is the line at buffer offset counted_, whose byte before it was a
  // carriage return when counted_after_cr_ (its line feed then ends no line of
  // its own), and the line of the last token stays unknown until line() works it out.
  static constexpr std::int64_t UNKNOWN_LINE = 0;
  mutable std::int64_t line_ = 1;
  mutable std::size_t counted_ = 0;
  mutable bool counted_after_cr_ = false;
  mutable std::int64_t item_line_ = 1;
  std::size_t token_start_ = 0;
  // Characters of the current line handed out in pieces that did not end it.
  std::size_t line_in_pieces_ = 0;
  // Where the last search for a byte found it, or end_ when the bytes read
  // after the search's start hold none; a refill makes it unknown. A line then
  // costs a search only for the byte that ends it, and a file of one kind of
  // line end is not searched to its end for the other on every line.
  FoundByte newline_;
  FoundByte carriage_return_;
};

// Opens an input and its reader.
TextReader open_reader(const SourceOpener& opener, const std::string& name,
                       std::size_t chunk = CHUNK_BYTES, LineCount count = LineCount::line_ends);

// A record field that must be a 32-bit integer; field numbers count from 1.
std::int32_t integer_field(const TextReader& reader, std::string_view token, int number,
                           const char* name);
// A record field that must be a float.
float real_field(const TextReader& reader, std::string_view token, int number, const char* name);

// Notices of skipped map records: one for each of the first few, then the total.
class SkipNotices {
 public:
  static constexpr int SHOWN = 10;
  explicit SkipNotices(std::FILE* log) : log_(log) {}
  // Counts a skipped record; what() gives its notice's text, made only for a
  // notice that is shown, as a map may skip millions of records.
  template <typename What>
  void skip(const TextReader& reader, What what) {
    if (++skipped_ <= SHOWN) show(reader, what());
  }
  void finish(const TextReader& reader) const;

 private:
  void show(const TextReader& reader, const std::string& what) const;

  std::FILE* log_;
  std::int64_t skipped_ = 0;
};

inline std::string_view TextReader::next_token() {
  for (;;) {
    const char* data = buffer_.data();
    pos_ = static_cast<std::size_t>(std::find_if_not(data + pos_, data + end_, white_byte) - data);
    if (pos_ < end_) break;
    if (!refill()) {
      mark_end_of_file();
      return {};
    }
  }
  // The token's bytes seen so far; a refill keeps them, so the scan goes on after them.
  std::size_t scanned = 0;
  for (;;) {
    const char* data = buffer_.data();
    const std::size_t start = pos_;
    const std::size_t scan = static_cast<std::size_t>(
        std::find_if(data + start + scanned, data + end_, white_byte) - data);
    if (scan - start > MAX_FIELD) fail_token_too_long();
    if (scan < end_ || eof_) {
      item_line_ = UNKNOWN_LINE;
      token_start_ = start;
      line_in_pieces_ = 0;
      pos_ = scan;
      return std::string_view(data + start, scan - start);
    }
    // The token runs to the end of the buffer: keep it and read on.
    scanned = scan - start;
    refill();
  }
}

}  // namespace sinkmark
