// The reader of the input files, on bytes in memory and on a file.
#include "input/text_reader.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "test_files.hpp"

namespace sinkmark {
namespace {

using testing::ScratchDir;
using testing::write_file;

// Chunk sizes that put chunk boundaries inside tokens, line ends and CRLF pairs.
const std::vector<std::size_t> CHUNKS = {1, 2, 3, 7, 64, 255, DEFAULT_CHUNK};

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
      {"7", 1}, {"7\n", 1}, {"7\n\n", 2}, {"", 1}, {"\n", 1}};
  for (const auto& [text, line] : cases) {
    SCOPED_TRACE(text);
    TextReader reader = memory_reader(text, 2);
    while (!reader.next_token().empty()) {
    }
    EXPECT_EQ(reader.line(), line);
  }
}

TEST(TextReader, PiecesStopAtALineEndOrAfter254Characters) {
  const std::string long_line(300, 'h');
  for (const std::size_t chunk : CHUNKS) {
    SCOPED_TRACE(chunk);
    const std::string text = long_line + "\nshort\r\nlast";
    TextReader reader = memory_reader(text, chunk);
    std::vector<std::string> pieces;
    std::string_view piece;
    while (reader.next_piece(piece)) pieces.emplace_back(piece);
    EXPECT_EQ(pieces,
              (std::vector<std::string>{long_line.substr(0, 254), long_line.substr(254) + "\n",
                                        "short\r\n", "last"}));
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
    EXPECT_EQ(lines, (std::vector<std::string>{"a b", long_line, "", "end"}));
    EXPECT_EQ(reader.line(), 4);
  }
}

TEST(TextReader, AFieldLongerThanAnyInputMayHoldStopsAtItsLine) {
  const std::string text = "1\n2\n" + std::string(MAX_FIELD + 1, '7') + " 3";
  TextReader reader = memory_reader(text, 1 << 16);
  reader.next_token();
  reader.next_token();
  try {
    reader.next_token();
    FAIL() << "no stop";
  } catch (const Stop& stop) {
    EXPECT_EQ(std::string(stop.what()),
              "sinkmark: input.txt:3: a field of more than 1048576 characters, \"" +
                  std::string(40, '7') + "...\"\n");
  }
}

TEST(TextReader, TheRestAfterATokenKeepsItsLine) {
  const std::string text = "a\nb\r\n  c d";
  TextReader reader = memory_reader(text, 3);
  reader.next_token();
  reader.next_token();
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
