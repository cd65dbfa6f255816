// The outputs' CRS from the grid's projection text, or a notice that they have none.
#include "output/output_crs.hpp"

#include "support/messages.hpp"

namespace sinkmark {

std::optional<CrsDefinition> output_crs(const std::string& projection_name,
                                        const std::optional<std::string>& projection_text,
                                        std::string_view outputs_without, std::FILE* log) {
  if (!projection_text) return std::nullopt;
  std::optional<CrsDefinition> crs = gdal_module().read_crs(*projection_text);
  if (!crs) write_text(log, crs_not_read(projection_name, *projection_text, outputs_without));
  return crs;
}

}  // namespace sinkmark
