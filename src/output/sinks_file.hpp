// The sinks file, in the format that its name's extension names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/sink_points.hpp"
#include "output/output_file.hpp"

namespace sinkmark {

enum class SinksFormat { csv, gpkg };
// The format that a sinks file's extension names (in any case), if any.
std::optional<SinksFormat> sinks_format(std::string_view name);

// Writes the sinks file, in the format that its name's extension names, to its output.
void write_sinks_file(OutputFile& output, const std::string& name,
                      const std::vector<SinkPoint>& points, const GridHeader& grid,
                      const std::optional<std::string>& projection);

}  // namespace sinkmark
