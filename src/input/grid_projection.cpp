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

std::string projection_file_name(const std::string& dem) {
  return fs::path(dem).replace_extension(".prj").string();
}

GridProjection read_grid_projection(const std::string& dem) {
  GridProjection projection;
  projection.name = projection_file_name(dem);
  std::error_code error;
  if (!fs::is_regular_file(projection.name, error)) return projection;
  projection.text = read_whole_file(projection.name);
  projection.writes_raster_projection = !names_same_file(RASTER_PROJECTION_NAME, projection.name);
  return projection;
}

}  // namespace sinkmark
