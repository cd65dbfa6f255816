// The reader of the input files, on bytes in memory and on a file.
#include "input/text_reader.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures.hpp"

namespace sinkmark {
namespace {

using testing::ScratchDir;
using testing::write_file;

// Chunk sizes that put chunk boundaries inside tokens, line ends and CRLF pairs.
const std::vector<std::size_t> CHUNKS = {1, 2, 3, 7, 64, 255, CHUNK_BYTES};

// A reader of the bytes, which the test keeps for as long as it reads them.
TextReader memory_reader(const std::string& bytes, std::size_t chunk) {
  return TextReader(memory_source(bytes), "input.txt", chunk);
}

TEST(TextReader, TokensAcrossChunksKeepTheirLineNumbers) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += std::to_string(i) + (i % 7 == 6 ? "\r\n" : " \t");
  for (const std::size_t chunk : CHUNKS) {
    SCOPED_TRACE(chunk);
    TextReader reader = memory_reader(text, chunk);
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(reader.next_token(), std::to_string(i));
      ASSERT_EQ(reader.line(), 1 + i / 7);
    }
    EXPECT_TRUE(reader.next_token().empty());
    EXPECT_EQ(reader.line(), 29);
  }
}

TEST(TextReader, TheEndOfTheFileLiesOnItsLastLine) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"7", 1},     {"7\n", 1}, {"7\n\n", 2}, {"", 1},        {"\n", 1},
      {"7\r\n", 1}, {"7\r", 1}, {"7\r\r", 2}, {"7\r\n\r", 2}, {"7\n\r\n", 2}};
  for (const auto& [text, line] : cases) {
    SCOPED_TRACE(text);
    // Chunks of two bytes split "7\r\n" between its CR and its LF, so the reader has to remember
    // the CR into the next chunk to count the pair once.
    TextReader reader = memory_reader(text, 2);
    while (!reader.next_token().empty()) {
    }
    EXPECT_EQ(reader.line(), line);
  }
}

TEST(TextReader, TheGridsLineNumbersCountLineFeedsOnly) {
  const std::string text = "a\rb\r\nc\n\rd\r";
  for (const std::size_t chunk : CHUNKS) {
    SCOPED_TRACE(chunk);
    TextReader reader(memory_source(text), "input.txt", chunk, LineCount::line_feeds);
    std::vector<std::int64_t> lines;
    while (!reader.next_token().empty()) lines.push_back(reader.line());
    EXPECT_EQ(lines, (std::vector<std::int64_t>{1, 1, 2, 3}));
    EXPECT_EQ(reader.line(), 3);
  }
}

TEST(TextReader, PiecesStopAtALineEndOrAfter254Characters) {
  const std::string long_line(300, 'h');
  const std::string crlf_line(253, 'c');
  const std::string full_line(254, 'f');
  const std::string text =
      long_line + "\n" + crlf_line + "\r\n" + full_line + "\r\nmac\rshort\r\nlast";
  // A line end counts as one character, a CR LF too.
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {long_line.substr(0, 254), 1},
      {long_line.substr(254) + "\n", 1},
      {crlf_line + "\r\n", 2},
      {full_line, 3},
      {"\r\n", 3},
      {"mac\r", 4},
      {"short\r\n", 5},
      {"last", 6}};
  for (const std::size_t chunk : CHUNKS) {
    SCOPED_TRACE(chunk);
    TextReader reader = memory_reader(text, chunk);
    std::vector<std::pair<std::string, std::int64_t>> pieces;
    std::string_view piece;
    while (reader.next_piece(piece)) pieces.emplace_back(piece, reader.line());
    EXPECT_EQ(pieces, expected);
  }
}

TEST(TextReader, ALineFeedACarriageReturnOrBothEndALine) {
  const std::string text = "a 1\nb 2\r\nc 3\rd\r\r\n\re\n\n\r\nf";
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"a 1", 1}, {"b 2", 2}, {"c 3", 3}, {"d", 4}, {"", 5},
      {"", 6},    {"e", 7},   {"", 8},    {"", 9},  {"f", 10}};
  for (const std::size_t chunk : CHUNKS) {
    SCOPED_TRACE(chunk);
    TextReader reader = memory_reader(text, chunk);
    std::vector<std::pair<std::string, std::int64_t>> lines;
    std::string_view line;
    while (reader.next_line(line)) lines.emplace_back(line, reader.line());
    EXPECT_EQ(lines, expected);
    TextReader tokens = memory_reader(text, chunk);
    for (const auto& [line_text, number] : expected) {
      if (line_text.empty()) continue;
      ASSERT_EQ(tokens.next_token(), line_text.substr(0, 1));
      EXPECT_EQ(tokens.line(), number);
      // Takes the line's second token, such as the 1 of "a 1", off the reader, so that the next
      // round starts at the next line's first token.
      if (line_text.size() > 1) tokens.next_token();
    }
  }
}

TEST(TextReader, LinesAreWholeHoweverLong) {
  const std::string long_line(5000, 'r');
  for (const std::size_t chunk : CHUNKS) {
    SCOPED_TRACE(chunk);
    const std::string text = "a b\n" + long_line + "\n\nend";
    TextReader reader = memory_reader(text, chunk);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next_line(line)) lines.emplace_back(line);
    // The empty line is handed out as an item, so an empty view does not mean the end here;
    // next_line's return value does. The last line needs no line end.
    EXPECT_EQ(lines, (std::vector<std::string>{"a b", long_line, "", "end"}));
    EXPECT_EQ(reader.line(), 4);
  }
}

// Zeros without end, as /dev/zero gives them.
class EndlessZeros : public ByteSource {
 public:
  std::size_t read(char* into, std::size_t size) override {
    // Fills the whole buffer and never returns 0, the sign of the end, so a reader of this source
    // can stop on a length limit alone.
    std::fill_n(into, size, '\0');
    return size;
  }
};

enum class Read { tokens, lines, pieces };

// The lengths of the items handed out, or the stop's message.
std::string read_lengths(TextReader& reader, Read read) {
  std::string lengths;
  try {
    std::string_view item;
    for (;;) {
      if (read == Read::tokens) {
        item = reader.next_token();
        if (item.empty()) break;
      } else if (!(read == Read::lines ? reader.next_line(item) : reader.next_piece(item))) {
        break;
      }
      lengths += std::to_string(item.size()) + " ";
    }
  } catch (const Stop& stop) {
    lengths += stop.what();
  }
  return lengths;
}

std::string repeated(std::string_view text, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += text;
  return all;
}

TEST(TextReader, AFieldOrMapLineLongerThanAnyInputMayHoldStopsAtItsLine) {
  // A stop quotes the first 40 characters of the long field or line and then three dots.
  const std::string sevens = std::string(1, '"').append(40, '7').append("...\"\n");
  // A line of MAX_FIELD characters comes in full pieces, then its rest and line end.
  const std::string full_pieces = repeated("254 ", MAX_FIELD / MAX_PIECE);
  // 1048576 characters are 4128 pieces of 254 and 64 more; the line end makes the last piece 65.
  const std::string last_piece = std::to_string(MAX_FIELD % MAX_PIECE + 1) + " ";
  const struct {
    Read read;
    std::size_t length;
    std::string lengths;
  } cases[] = {
      {Read::tokens, MAX_FIELD, "1 1 1048576 1 "},
      {Read::tokens, MAX_FIELD + 1,
       "1 1 sinkmark: input.txt:3: a field of more than 1048576 characters, " + sevens},
      {Read::lines, MAX_FIELD, "1 1 1048576 1 "},
      {Read::lines, MAX_FIELD + 1,
       "1 1 sinkmark: input.txt:3: a line of more than 1048576 characters, " + sevens},
      {Read::pieces, MAX_FIELD, "2 2 " + full_pieces + last_piece + "1 "},
      {Read::pieces, MAX_FIELD + 1,
       "2 2 " + full_pieces + "sinkmark: input.txt:3: a line of more than 1048576 characters, " +
           sevens},
  };
  // For pieces, one character too many shows up in the last, partial piece, so the 4128 full ones
  // are handed out before the stop.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.read));
    SCOPED_TRACE(c.length);
    const std::string text = "1\n2\n" + std::string(c.length, '7') + "\n3";
    TextReader reader = memory_reader(text, 1 << 16);
    EXPECT_EQ(read_lengths(reader, c.read), c.lengths);
  }
}

TEST(TextReader, AnEndlessLineStopsAfterTheLongestField) {
  const std::string stop = "sinkmark: /dev/zero:1: a line of more than 1048576 characters, \"" +
                           repeated("\\x00", 40) + "...\"\n";
  for (const Read read : {Read::lines, Read::pieces}) {
    SCOPED_TRACE(static_cast<int>(read));
    TextReader reader(std::make_unique<EndlessZeros>(), "/dev/zero");
    EXPECT_TRUE(read_lengths(reader, read).ends_with(stop));
  }
}

TEST(TextReader, TheRestAfterATokenKeepsItsLine) {
  const std::string text = "a\nb\r\n  c d";
  TextReader reader = memory_reader(text, 3);
  reader.next_token();
  reader.next_token();
  // The rest comes in two parts: the bytes already read from the source but not handed out, then
  // what the source still holds. They must be joined in this order.
  TextReader::Rest rest = reader.take_rest();
  std::string bytes = rest.bytes;
  std::vector<char> more(16);
  for (std::size_t got; (got = rest.source->read(more.data(), more.size())) > 0;) {
    bytes.append(more.data(), got);
  }
  EXPECT_EQ(bytes, "\r\n  c d");
  EXPECT_EQ(rest.line, 2);
}

TEST(FileOpener, AMissingFileOrADirectoryIsAnOpenFailure) {
  const ScratchDir dir;
  write_file(dir / "present.txt", "x");
  const FileOpener files;
  // On Linux a directory can be opened for reading and fails at the first read, so the opener has
  // to tell it apart for the failure to come from open.
  for (const std::string& name : {(dir / "absent").string(), dir.path().string()}) {
    SCOPED_TRACE(name);
    try {
      files.open(name);
      FAIL() << "no stop";
    } catch (const Stop& stop) {
      EXPECT_EQ(std::string(stop.what()), "Error Opening Input File, " + name + ".\n");
      EXPECT_EQ(stop.channel, Channel::standard_output);
      EXPECT_EQ(stop.status, EXIT_STOPPED);
    }
  }
  TextReader reader = open_reader(files, (dir / "present.txt").string());
  EXPECT_EQ(reader.next_token(), "x");
}

}  // namespace
}  // namespace sinkmark
