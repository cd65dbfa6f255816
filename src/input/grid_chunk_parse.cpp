// The values of one chunk of the elevation grid's text.
#include "input/grid_chunk_parse.hpp"

#include <algorithm>

#include "input/text_reader.hpp"

namespace sinkmark {

namespace {

// Enough of a bad token for its message, which cuts a longer one.
constexpr std::size_t QUOTED_BYTES = 64;

BadToken bad_token(std::string_view text, std::string_view token, bool too_long,
                   NumberStatus status) {
  return BadToken{static_cast<std::int64_t>(std::count(text.data(), token.data(), '\n')), too_long,
                  status, std::string(token.substr(0, QUOTED_BYTES))};
}

}  // namespace

ChunkValues parse_chunk(const ChunkText& chunk, std::vector<float> room) {
  ChunkValues result{std::move(room), 0, std::nullopt};
  result.values.clear();
  const std::string_view text = chunk.text;
  // Counted before any early return, because the placing adds it to find the line where the next
  // chunk begins.
  result.newlines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  if (chunk.too_long) {
    result.bad = bad_token(text, text, true, NumberStatus::ok);
    return result;
  }
  const char* const end = text.data() + text.size();
  for (const char* p = text.data();;) {
    while (p < end && is_white(*p)) ++p;
    if (p == end) return result;
    const char* start = p;
    while (p < end && !is_white(*p)) ++p;
    const std::string_view token(start, static_cast<std::size_t>(p - start));
    // Chunks read at offsets never set too_long, so their overlong fields are caught here.
    if (token.size() > MAX_FIELD) {
      result.bad = bad_token(text, token, true, NumberStatus::ok);
      return result;
    }
    float value = 0;
    const NumberStatus status = parse_real(token, value);
    if (status != NumberStatus::ok) {
      // The values already parsed stay: their number tells the placing which cell is bad, and a
      // bad token after the grid's last cell is ignored.
      result.bad = bad_token(text, token, false, status);
      return result;
    }
    result.values.push_back(value);
  }
}

}  // namespace sinkmark
