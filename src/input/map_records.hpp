// The record loop that both maps share: header pieces, then one record per non-blank line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "input/inputs.hpp"
#include "input/text_reader.hpp"

namespace sinkmark {

// Takes the header lines of a map in pieces; returns how many pieces were there.
template <typename PieceUse>
std::int32_t take_header_pieces(TextReader& reader, std::int32_t count, PieceUse use) {
  std::int32_t taken = 0;
  std::string_view piece;
  for (; taken < count && reader.next_piece(piece); ++taken) use(piece);
  return taken;
}

// Reads a map once: passes over its header pieces, then hands every non-blank
// line after them to the record use, and closes with the skip notices' total.
template <typename RecordUse>
void read_map_records(const Inputs& inputs, const std::string& name, std::int32_t header,
                      std::FILE* log, RecordUse use) {
  TextReader reader = inputs.open(name);
  take_header_pieces(reader, header, [](std::string_view) {});
  SkipNotices skips(log);
  std::string_view line;
  while (reader.next_line(line)) {
    if (!is_blank_line(line)) use(reader, line, skips);
  }
  skips.finish(reader);
}

}  // namespace sinkmark
