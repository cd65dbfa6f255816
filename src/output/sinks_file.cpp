// The sinks file: its format chosen by its extension, in any case.
#include "output/sinks_file.hpp"

#include <algorithm>
#include <cctype>

#include "output/sinks_csv.hpp"
#include "output/sinks_geopackage.hpp"

namespace sinkmark {

namespace {

bool has_extension(std::string_view name, std::string_view extension) {
  if (name.size() < extension.size()) return false;
  const std::string_view end = name.substr(name.size() - extension.size());
  return std::equal(end.begin(), end.end(), extension.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace

std::optional<SinksFormat> sinks_format(std::string_view name) {
  if (has_extension(name, ".csv")) return SinksFormat::csv;
  if (has_extension(name, ".gpkg")) return SinksFormat::gpkg;
  return std::nullopt;
}

void write_sinks_file(OutputFile& output, const std::string& name,
                      const std::vector<SinkPoint>& points, const GridHeader& grid,
                      const std::optional<std::string>& projection) {
  const std::string bytes = sinks_format(name) == SinksFormat::gpkg
                                ? sinks_geopackage(name, points, grid, projection)
                                : sinks_csv(points, grid);
  output.write(bytes);
  output.commit();
}

}  // namespace sinkmark
