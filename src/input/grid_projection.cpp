// The grid's projection file, read whole through the reader's own file source.
#include "input/grid_projection.hpp"

#include <array>
#include <filesystem>
#include <memory>

#include "input/byte_source.hpp"
#include "support/file_identity.hpp"

namespace sinkmark {

namespace {

namespace fs = std::filesystem;

// The projection file is small and read whole, through the reader's own source.
std::string read_whole_file(const std::string& name) {
  const std::unique_ptr<ByteSource> source = FileOpener().open(name);
  std::string text;
  std::array<char, 4096> chunk{};
  for (std::size_t got; (got = source->read(chunk.data(), chunk.size())) > 0;) {
    text.append(chunk.data(), got);
  }
  return text;
}

}  // namespace

std::optional<std::string> find_projection_file(const std::string& dem) {
  for (const char* extension : {".prj", ".PRJ"}) {
    std::string name = fs::path(dem).replace_extension(extension).string();
    std::error_code error;
    if (fs::is_regular_file(name, error)) return name;
  }
  return std::nullopt;
}

GridProjection read_grid_projection(const std::string& dem) {
  GridProjection projection;
  std::optional<std::string> name = find_projection_file(dem);
  if (!name) return projection;
  projection.name = std::move(*name);
  projection.text = read_whole_file(projection.name);
  projection.writes_raster_projection = !names_same_file(RASTER_PROJECTION_NAME, projection.name);
  return projection;
}

}  // namespace sinkmark
