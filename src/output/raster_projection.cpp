// raster.prj written from the grid's projection file, or left with a notice.
#include "output/raster_projection.hpp"

#include <filesystem>

#include "support/messages.hpp"

namespace sinkmark {

namespace fs = std::filesystem;

void write_raster_projection(const GridProjection& projection, Output* output, std::FILE* log) {
  if (output) {
    output->write(*projection.text);
    output->commit();
    return;
  }
  std::error_code error;
  if (!projection.text && fs::exists(fs::symlink_status(RASTER_PROJECTION_NAME, error))) {
    write_text(log, projection_left_as_it_was(RASTER_PROJECTION_NAME));
  }
}

}  // namespace sinkmark
