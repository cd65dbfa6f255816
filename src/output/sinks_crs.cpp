// The sinks' CRS from the grid's projection text, or a notice that it has none.
#include "output/sinks_crs.hpp"

#include "support/messages.hpp"

namespace sinkmark {

std::optional<CrsDefinition> sinks_crs(const std::string& projection_name,
                                       const std::optional<std::string>& projection_text,
                                       std::FILE* log) {
  if (!projection_text) return std::nullopt;
  std::optional<CrsDefinition> crs = gdal_module().read_crs(*projection_text);
  if (!crs) write_text(log, crs_not_read(projection_name, *projection_text));
  return crs;
}

}  // namespace sinkmark
