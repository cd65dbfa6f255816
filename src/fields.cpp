// Number conversion and the buffered reader shared by the three input readers.
#include "fields.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace sinkmark {

namespace {

// Turns the bytes of an input file into tokens, pieces, lines and numbers, and turns failures into
// messages that name their place. TextReader reads straight into one buffer and hands out views of
// it. A refill moves the unread bytes, so a view must be used before the next read. Line numbers
// come from counting newlines between counted_ and an offset, which has to be done before refill
// discards those bytes. The parse functions only report a NumberStatus; integer_field and
// real_field turn a bad one into an exception through the reader.
constexpr std::size_t ALIGNMENT = 64;
constexpr std::size_t QUOTED_LENGTH = 40;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A leading plus sign, which from_chars does not take, when a digit or a point follows it.
std::string_view without_plus(std::string_view token) {
  // Without the look at the second character, "+-5" would lose its plus and pass as -5.
  if (token.size() > 1 && token.front() == '+' && (is_digit(token[1]) || token[1] == '.')) {
    token.remove_prefix(1);
  }
  return token;
}

}  // namespace

bool is_blank_line(std::string_view line) {
  return std::all_of(line.begin(), line.end(), is_white);
}

NumberStatus parse_integer(std::string_view token, std::int32_t& value) {
  token = without_plus(token);
  if (token.empty() || !(is_digit(token.front()) || token.front() == '-')) {
    return NumberStatus::not_a_number;
  }
  const char* last = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), last, value);
  // This test comes before the range test because from_chars consumes every digit even on
  // overflow: "99999999999" is out of range, but "99999999999x" is not a number. A lone "-" also
  // stops here.
  if (ptr != last) return NumberStatus::not_a_number;
  if (ec == std::errc::result_out_of_range) return NumberStatus::out_of_range;
  return ec == std::errc{} ? NumberStatus::ok : NumberStatus::not_a_number;
}

NumberStatus real_out_of_range(std::string_view token, float& value) {
  // strtod tells an underflow (a tiny or zero result) from an overflow.
  const std::string text(token);
  const double wide = std::strtod(text.c_str(), nullptr);
  // The double separates the cases: 1e39 is finite but above the float maximum of about 3.4e38, so
  // it fails, while 1e-50 passes and is stored as 0.
  if (!std::isfinite(wide) || std::fabs(wide) > std::numeric_limits<float>::max()) {
    return NumberStatus::out_of_range;
  }
  value = static_cast<float>(wide);
  return NumberStatus::ok;
}

std::int32_t parse_count(const char* text) {
  constexpr std::int64_t beyond = std::int64_t{1} << 32;
  while (is_white(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  std::int64_t magnitude = 0;
  // Capping at 2^32 keeps the next multiplication by ten far inside 64 bits, however many digits
  // follow, and the cap still lies outside the 32-bit range. "-5000000000" becomes -4294967296
  // here and is clamped to -2147483648 below.
  for (; is_digit(*text); ++text) magnitude = std::min(magnitude * 10 + (*text - '0'), beyond);
  const std::int64_t count = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      count, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string quote_token(std::string_view token) {
  constexpr std::string_view hex = "0123456789abcdef";
  std::string text = "\"";
  for (const char c : token.substr(0, QUOTED_LENGTH)) {
    // A plain char may be signed, and a negative value would give a negative index into hex. Byte
    // 0xE9 comes out as \xe9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      text += "\\x";
      text += hex[byte >> 4];
      text += hex[byte & 0xf];
    }
  }
  if (token.size() > QUOTED_LENGTH) text += "...";
  return text + "\"";
}

std::string_view LineFields::next() {
  const auto first = std::find_if_not(rest_.begin(), rest_.end(), is_white);
  const auto last = std::find_if(first, rest_.end(), is_white);
  const std::string_view field(rest_.data() + (first - rest_.begin()), last - first);
  // The white space after the field stays in rest_ for the next call to skip. Once the line is
  // used up, further calls keep returning an empty view.
  rest_.remove_prefix(last - rest_.begin());
  return field;
}

namespace {

std::string field_label(int number, const char* name) {
  return "field " + std::to_string(number) + " (" + name + ")";
}

[[noreturn]] void fail_field(const TextReader& reader, std::string_view token, int number,
                             const char* name, NumberStatus status, const char* expected) {
  const std::string label = field_label(number, name);
  // LineFields::next returns an empty view only when the line has run out, so an empty token means
  // a missing field.
  if (token.empty()) reader.fail(label + ": missing, the line ends before it");
  reader.fail(label + ": " + number_problem(token, status, expected, expected));
}

}  // namespace

std::int32_t integer_field(const TextReader& reader, std::string_view token, int number,
                           const char* name) {
  std::int32_t value = 0;
  const NumberStatus status = parse_integer(token, value);
  if (status != NumberStatus::ok) {
    fail_field(reader, token, number, name, status, "a 32-bit integer");
  }
  return value;
}

float real_field(const TextReader& reader, std::string_view token, int number, const char* name) {
  float value = 0;
  const NumberStatus status = parse_real(token, value);
  if (status != NumberStatus::ok) fail_field(reader, token, number, name, status, "a 32-bit real");
  return value;
}

void SkipNotices::skip(const TextReader& reader, const std::string& what) {
  ++skipped_;
  // The count goes on after the notices stop: 12 skipped records give 10 notices and a total of 12
  // from finish.
  if (skipped_ <= SHOWN) {
    std::fprintf(log_, "sinkmark: %s: record skipped: %s\n", reader.where().c_str(), what.c_str());
  }
}

void SkipNotices::finish(const TextReader& reader) const {
  if (skipped_ == 0) return;
  std::fprintf(log_, "sinkmark: %s: %lld record%s skipped in all\n", reader.name().c_str(),
               static_cast<long long>(skipped_), skipped_ == 1 ? "" : "s");
}

std::string outside_grid(const BasinGrids& grids, std::int32_t col, std::int32_t row) {
  return "cell (column " + std::to_string(col) + ", row " + std::to_string(row) +
         ") lies outside the grid of " + std::to_string(grids.ncols) + " columns and " +
         std::to_string(grids.nrows) + " rows";
}

std::string number_problem(std::string_view token, NumberStatus status, const char* expected,
                           const char* range) {
  if (status == NumberStatus::out_of_range) {
    return "the number " + quote_token(token) + " is beyond the range of " + range;
  }
  return std::string("expected ") + expected + ", found " + quote_token(token);
}

// The minimum capacity keeps a request for a whole piece from being refused: next_piece refills
// with fewer than MAX_PIECE unread bytes, which is always below capacity_.
TextReader::TextReader(const std::string& name, std::size_t buffer_size)
    : name_(name), capacity_(std::max(buffer_size, MAX_PIECE + ALIGNMENT)) {
  file_ = std::fopen(name.c_str(), "rb");
  if (file_ == nullptr) throw open_failure(name);
  struct stat status {};
  if (fstat(fileno(file_), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      // The destructor does not run when a constructor throws, so the file is closed by hand.
      std::fclose(file_);
      throw open_failure(name);
    }
    if (S_ISREG(status.st_mode)) size_ = static_cast<std::uint64_t>(status.st_size);
  }
  std::setvbuf(file_, nullptr, _IONBF, 0);
  // The extra ALIGNMENT bytes leave room for the lead of up to 63 bytes that refill puts before
  // the kept ones.
  buffer_.reset(new (std::align_val_t{ALIGNMENT}) char[capacity_ + ALIGNMENT]);
}

TextReader::~TextReader() {
  std::fclose(file_);
}

// Keeps the unread bytes and reads more after them. The kept bytes are placed
// so that the read itself starts on a 64-byte boundary, which the kernel copies
// several times faster. False at the end of the file, or when the buffer holds
// nothing but unread bytes.
bool TextReader::refill() {
  const std::size_t kept = end_ - pos_;
  if (eof_ || kept >= capacity_) return false;
  // The bytes before pos_ are about to go: settle the lines they hold.
  line();
  // line() has to come first: it counts up to token_start_, which is not after pos_, and counting
  // only moves forward. Both offsets lose their meaning once the bytes move.
  count_lines_to(pos_);
  // With 100 bytes kept, lead is 28 and the read starts at offset 128.
  const std::size_t lead = (ALIGNMENT - kept % ALIGNMENT) % ALIGNMENT;
  std::memmove(buffer_.get() + lead, buffer_.get() + pos_, kept);
  counted_ = lead;
  pos_ = lead;
  end_ = lead + kept;
  // Since kept is below capacity_, the requested size is never zero, so a result of 0 means the
  // end of the file or an error.
  const std::size_t got = std::fread(buffer_.get() + end_, 1, capacity_ + ALIGNMENT - end_, file_);
  if (got == 0) {
    if (std::ferror(file_)) fail_read();
    eof_ = true;
    return false;
  }
  end_ += got;
  consumed_ += got;
  last_was_newline_ = buffer_[end_ - 1] == '\n';
  return true;
}

void TextReader::fail_read() const {
  throw data_failure(name_, std::string("cannot read the file: ") + std::strerror(errno));
}

std::int64_t TextReader::line() const {
  if (item_line_ == UNKNOWN_LINE) {
    count_lines_to(token_start_);
    item_line_ = line_;
  }
  return item_line_;
}

// The offset must not lie before counted_, or the length given to memchr would wrap around.
void TextReader::count_lines_to(std::size_t offset) const {
  const char* end = buffer_.get() + offset;
  for (const char* p = buffer_.get() + counted_;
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
  fail("a field of more than " + std::to_string(capacity_) + " characters, " +
       quote_token(std::string_view(buffer_.get() + pos_, end_ - pos_)));
}

bool TextReader::next_piece(std::string_view& piece) {
  if (end_ - pos_ < MAX_PIECE) refill();
  if (pos_ == end_) {
    mark_end_of_file();
    return false;
  }
  const char* start = buffer_.get() + pos_;
  const std::size_t span = std::min(MAX_PIECE, end_ - pos_);
  const auto* line_end = static_cast<const char*>(std::memchr(start, '\n', span));
  // With enough bytes buffered, a line of 300 characters and its newline comes as pieces of 254
  // and 47.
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
  // Fixed before any refill, so a line that spans several reads keeps the number of its first
  // byte.
  item_line_ = line_;
  for (;;) {
    const char* start = buffer_.get() + pos_;
    const auto* line_end = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
    if (line_end != nullptr) {
      pos_ += line_end - start + 1;
      line = held_line(start, line_end - start);
      return true;
    }
    // A full buffer without a newline would make refill refuse, so its content moves to long_line_
    // and the whole buffer becomes free.
    if (end_ - pos_ >= capacity_) {
      long_line_.append(start, end_ - pos_);
      pos_ = end_;
    }
    if (!refill()) {
      if (pos_ == end_ && long_line_.empty()) {
        mark_end_of_file();
        return false;
      }
      // The address is taken afresh because refill may have moved the bytes that start pointed to.
      // This is a last line without a newline.
      line = held_line(buffer_.get() + pos_, end_ - pos_);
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

std::optional<std::uint64_t> TextReader::bytes_left() const {
  if (!size_) return std::nullopt;
  // The size dates from the opening, and a file that has grown since could make consumed_ larger;
  // the unsigned difference would then wrap.
  const std::uint64_t unread = *size_ > consumed_ ? *size_ - consumed_ : 0;
  return unread + (end_ - pos_);
}

}  // namespace sinkmark
