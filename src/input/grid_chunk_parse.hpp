// The values of one chunk of the elevation grid's text, parsed apart from the
// rest of the file and from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/numbers.hpp"

namespace sinkmark {

// The text of a chunk: whole values and the white space between them.
struct ChunkText {
  std::string_view text;
  // The text is the start of a field longer than any value may be.
  bool too_long = false;
};

// The first token of a chunk that is not a value.
struct BadToken {
  // The line ends of the chunk before it.
  std::int64_t line = 0;
  // A field longer than any value may be, or else a token that did not convert.
  bool too_long = false;
  NumberStatus status = NumberStatus::ok;
  // Its beginning, enough for a message.
  std::string start;
};

struct ChunkValues {
  // The values up to the first bad token.
  std::vector<float> values;
  // The line ends of the whole chunk.
  std::uint64_t newlines = 0;
  std::optional<BadToken> bad;
};

// Parses every value of the chunk up to its first bad token, into room's
// storage, which is reused.
ChunkValues parse_chunk(const ChunkText& chunk, std::vector<float> room = {});

}  // namespace sinkmark
