// Fuzzes the text reader over bytes in memory with small chunks and a source
// that hands out fewer bytes than asked, as a pipe does, so that refills, bytes
// kept across a refill, tokens at a chunk's end and lines longer than a chunk
// all occur in short inputs. Every token, piece, line and line number, and what
// take_rest() hands on, is compared with a plain model that holds the whole file.
//
// Input layout: one byte for the chunk size (16 to 271 bytes), four bytes whose
// bit pairs choose the reads in turn (0 or 1 a token, 2 a piece, 3 a line,
// repeated), one byte for the most bytes a read of the source gives (16 to 271),
// one byte for the number of reads after which the rest is taken (255 never),
// then the file.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fuzz_support.hpp"

using namespace sinkmark_fuzz;

namespace {

// Chunks and reads are at least this long: shorter ones reach no other path of
// the reader, but make it scan a token again after every few bytes.
constexpr std::size_t SMALLEST_CHUNK = 16;

// A source that gives at most a few bytes a read, as a pipe may.
class ShortReads : public sinkmark::ByteSource {
 public:
  ShortReads(std::string_view bytes, std::size_t most)
      : source_(sinkmark::memory_source(bytes)), most_(most) {}
  std::size_t read(char* into, std::size_t size) override {
    return source_->read(into, std::min(size, most_));
  }

 private:
  std::unique_ptr<sinkmark::ByteSource> source_;
  std::size_t most_;
};

WITHOUT_COVERAGE bool is_line_end_byte(char c) {
  return c == '\n' || c == '\r';
}

// The reads of the reader on a whole file in memory.

class Model {
 public:
  WITHOUT_COVERAGE explicit Model(std::string_view file) : file_(file) {
    // A line ends at each carriage return, and at each line feed that does not follow one.
    for (std::size_t at = 0; at < file_.size(); ++at) {
      if (file_[at] == '\r' || (file_[at] == '\n' && (at == 0 || file_[at - 1] != '\r'))) {
        newlines_.push_back(at);
      }
    }
  }

  WITHOUT_COVERAGE std::string_view token() {
    while (at_ < file_.size() && sinkmark::is_white(file_[at_])) ++at_;
    const std::size_t start = at_;
    while (at_ < file_.size() && !sinkmark::is_white(file_[at_])) ++at_;
    line_ = at_ == start ? end_line() : line_at(start);
    return file_.substr(start, at_ - start);
  }

  WITHOUT_COVERAGE bool piece(std::string_view& piece) {
    if (at_ == file_.size()) return at_end();
    const std::size_t length = line_end_from(file_, at_) - at_ < sinkmark::MAX_PIECE
                                   ? next_line_start(file_, at_) - at_
                                   : sinkmark::MAX_PIECE;
    line_ = line_at(at_);
    piece = file_.substr(at_, length);
    at_ += length;
    return true;
  }

  WITHOUT_COVERAGE bool line(std::string_view& line) {
    if (at_ == file_.size()) return at_end();
    line_ = line_at(at_);
    line = file_.substr(at_, line_end_from(file_, at_) - at_);
    at_ = next_line_start(file_, at_);
    return true;
  }

  // The line and the length of the token that the next token read meets.
  WITHOUT_COVERAGE std::int64_t line_of_next() const { return line_at(next_start()); }
  WITHOUT_COVERAGE std::size_t length_of_next() const {
    std::size_t end = next_start();
    while (end < file_.size() && !sinkmark::is_white(file_[end])) ++end;
    return end - next_start();
  }
  std::int64_t line_number() const { return line_; }
  std::size_t at() const { return at_; }
  std::string_view file() const { return file_; }
  // One more than the line ends before the offset.
  WITHOUT_COVERAGE std::int64_t line_at(std::size_t offset) const {
    return 1 + (std::lower_bound(newlines_.begin(), newlines_.end(), offset) - newlines_.begin());
  }

 private:
  WITHOUT_COVERAGE std::size_t next_start() const {
    std::size_t start = at_;
    while (start < file_.size() && sinkmark::is_white(file_[start])) ++start;
    return start;
  }
  WITHOUT_COVERAGE bool at_end() {
    line_ = end_line();
    return false;
  }
  // The end of the file lies on its last line, not after a final line end.
  WITHOUT_COVERAGE std::int64_t end_line() const {
    const bool final_newline = !file_.empty() && is_line_end_byte(file_.back());
    return line_at(file_.size()) - (final_newline ? 1 : 0);
  }

  std::string_view file_;
  std::vector<std::size_t> newlines_;
  std::size_t at_ = 0;
  std::int64_t line_ = 1;
};

// Bytes for a report: printable ones as they are, others as \xNN, cut at 60.
std::string shown(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes.substr(0, 60)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      text += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      text += escape;
    }
  }
  return text + (bytes.size() > 60 ? "\"..." : "\"");
}

void compare(const char* read, std::string_view got, std::string_view expected) {
  if (got != expected) {
    finding(std::string(read) + " handed out " + std::to_string(got.size()) + " bytes " +
            shown(got) + ", the file holds " + std::to_string(expected.size()) + " bytes " +
            shown(expected) + " there");
  }
}

void compare_line(const char* read, const sinkmark::TextReader& reader, const Model& model) {
  if (reader.line() != model.line_number()) {
    finding(std::string(read) + " reported line " + std::to_string(reader.line()) + ", not " +
            std::to_string(model.line_number()));
  }
}

// What the reader hands on for a reader of its own: the bytes it holds and the
// source's rest make up the rest of the file, on the line of the model's offset.
void compare_rest(sinkmark::TextReader& reader, const Model& model) {
  sinkmark::TextReader::Rest rest = reader.take_rest();
  std::string bytes = rest.bytes;
  char chunk[512];
  for (std::size_t got; (got = rest.source->read(chunk, sizeof chunk)) > 0;) {
    if (rest.source_ended) finding("the rest's source gave bytes after its end");
    bytes.append(chunk, got);
  }
  compare("take_rest", bytes, model.file().substr(model.at()));
  if (rest.line != model.line_at(model.at())) {
    finding("take_rest hands on line " + std::to_string(rest.line) + ", not " +
            std::to_string(model.line_at(model.at())));
  }
  const std::size_t read_to = model.at() + rest.bytes.size();
  if (rest.last_was_newline != (read_to > 0 && is_line_end_byte(model.file()[read_to - 1]))) {
    finding("take_rest is wrong on whether the last byte read was a line end");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t SETTINGS = 7;
  constexpr unsigned NEVER = 255;
  if (size < SETTINGS) return 0;
  const std::size_t chunk = SMALLEST_CHUNK + data[0];
  std::uint32_t pattern = 0;
  std::memcpy(&pattern, data + 1, sizeof pattern);
  const std::size_t most_per_read = SMALLEST_CHUNK + data[5];
  const unsigned rest_turn = data[6];
  const std::string_view file = as_text(data + SETTINGS, size - SETTINGS);
  static const std::string name = "text.txt";

  Model model(file);
  std::int64_t line_of_token = 0;
  std::size_t length_of_token = 0;
  try {
    sinkmark::TextReader reader(std::make_unique<ShortReads>(file, most_per_read), name, chunk);
    // Every read that hands something out moves on by at least one byte, so the
    // loop ends; after the end of the file one more read of each kind must agree.
    int reads_after_end = 0;
    for (unsigned turn = 0; reads_after_end < 3; ++turn) {
      if (turn == rest_turn && rest_turn != NEVER) {
        compare_rest(reader, model);
        break;
      }
      bool more = false;
      switch ((pattern >> (2 * (turn % 16))) & 3) {
        case 0:
        case 1: {
          line_of_token = model.line_of_next();
          length_of_token = model.length_of_next();
          const std::string_view token = reader.next_token();
          compare("next_token", token, model.token());
          compare_line("next_token", reader, model);
          more = !token.empty();
          break;
        }
        case 2: {
          std::string_view piece;
          std::string_view expected;
          more = reader.next_piece(piece);
          if (more != model.piece(expected)) finding("next_piece disagrees on the end of the file");
          if (more) compare("next_piece", piece, expected);
          compare_line("next_piece", reader, model);
          break;
        }
        default: {
          std::string_view line;
          std::string_view expected;
          more = reader.next_line(line);
          if (more != model.line(expected)) finding("next_line disagrees on the end of the file");
          if (more) compare("next_line", line, expected);
          compare_line("next_line", reader, model);
          break;
        }
      }
      if (!more) ++reads_after_end;
    }
  } catch (const sinkmark::Stop& stop) {
    expect_failure_status(stop);
    // Only a token longer than any field may stop the reads (a line that long is
    // beyond the inputs' length), and the stop names its line.
    const std::string what = stop.what();
    if (what.find("a field of more than") == std::string::npos) {
      finding("the reads stopped: " + what);
    }
    if (length_of_token <= sinkmark::MAX_FIELD) {
      finding("a token of " + std::to_string(length_of_token) + " bytes stopped the reads");
    }
    const std::string where = name + ":" + std::to_string(line_of_token) + ":";
    if (what.find(where) == std::string::npos) finding("the stop names the wrong line: " + what);
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
