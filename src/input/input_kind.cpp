// Telling text inputs from rasters by their first bytes, before GDAL is asked.
#include "input/input_kind.hpp"

#include <algorithm>

#include "gdal/gdal_module.hpp"
#include "support/numbers.hpp"
#include "support/stop.hpp"

namespace sinkmark {

namespace {

// How much of a file's start is looked at.
constexpr std::size_t HEAD_BYTES = 4096;

// The next token of the head after from, and where the head goes on past it;
// empty where the head ends before a white byte ends the token.
std::string_view next_token(std::string_view head, std::size_t& from) {
  const auto* begin = std::find_if_not(head.begin() + from, head.end(), white_byte);
  const auto* end = std::find_if(begin, head.end(), white_byte);
  from = static_cast<std::size_t>(end - head.begin());
  if (end == head.end()) return {};
  return {begin, static_cast<std::size_t>(end - begin)};
}

// The first bytes of a regular file, or none where it cannot be read now.
std::string file_head(const SourceOpener& opener, const std::string& name) {
  std::string head(HEAD_BYTES, '\0');
  try {
    const std::unique_ptr<ByteSource> source = opener.open(name);
    std::size_t filled = 0;
    while (filled < head.size()) {
      const std::size_t read = source->read(head.data() + filled, head.size() - filled);
      if (read == 0) break;
      filled += read;
    }
    head.resize(filled);
    // A file shorter than the head ends its last token.
    if (filled < HEAD_BYTES) head += '\n';
  } catch (const Stop&) {
    // The reader opens it again in its turn and says why it cannot.
    head.clear();
  }
  return head;
}

bool gdal_reads_raster(const SourceOpener& opener, const std::string& name) {
  return opener.opens_files() && gdal_module().reads_raster(name);
}

InputKind grid_kind(const SourceOpener& opener, const std::string& name) {
  if (!opener.is_regular_file(name)) return InputKind::text;
  const std::string head = file_head(opener, name);
  const bool blank = std::all_of(head.begin(), head.end(), white_byte);
  if (blank || begins_as_text_grid(head)) return InputKind::text;
  return gdal_reads_raster(opener, name) ? InputKind::raster : InputKind::text;
}

InputKind stream_map_kind(const SourceOpener& opener, const std::string& name) {
  if (!opener.is_regular_file(name)) return InputKind::text;
  if (!plainly_not_text_map(file_head(opener, name))) return InputKind::text;
  return gdal_reads_raster(opener, name) ? InputKind::raster : InputKind::text;
}

}  // namespace

bool begins_as_text_grid(std::string_view head) {
  std::size_t from = 0;
  const std::string_view keyword = next_token(head, from);
  const std::string_view value = next_token(head, from);
  if (keyword.empty() || value.empty()) return false;
  if (std::any_of(keyword.begin(), keyword.end(), is_control_byte)) return false;
  double number = 0;
  return parse_real(value, number) != NumberStatus::not_a_number;
}

bool plainly_not_text_map(std::string_view head) {
  const auto* first = std::find_if_not(head.begin(), head.end(), white_byte);
  if (first != head.end() && *first == '<') return true;
  return std::any_of(head.begin(), head.end(), is_control_byte);
}

InputKinds classify_inputs(const SourceOpener& opener, const std::string& dem,
                           const std::string& streammap) {
  return {grid_kind(opener, dem), stream_map_kind(opener, streammap)};
}

}  // namespace sinkmark
