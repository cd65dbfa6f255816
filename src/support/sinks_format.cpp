// The sinks file's format from its extension.
#include "support/sinks_format.hpp"

#include <array>
#include <utility>

#include "support/text_case.hpp"

namespace sinkmark {

namespace {

// One table serves both directions: sinks_format goes from a name to its format, sinks_extension
// from a format back to its extension, whose length the two name checks use to split the name.
constexpr std::array<std::pair<SinksFormat, std::string_view>, 5> EXTENSIONS = {{
    {SinksFormat::csv, ".csv"},
    {SinksFormat::gpkg, ".gpkg"},
    {SinksFormat::geojson, ".geojson"},
    {SinksFormat::fgb, ".fgb"},
    {SinksFormat::shp, ".shp"},
}};

}  // namespace

std::optional<SinksFormat> sinks_format(std::string_view name) {
  for (const auto& [format, extension] : EXTENSIONS) {
    if (ends_in_any_case(name, extension)) return format;
  }
  return std::nullopt;
}

bool has_base_name(std::string_view name, SinksFormat format) {
  const std::size_t slash = name.rfind('/');
  const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  // For "out/.csv" base is 4 and 4 characters remain, no more than the extension has, so the
  // answer is false.
  return name.size() - base > sinks_extension(format).size();
}

bool reopens_in_its_case(std::string_view name, SinksFormat format) {
  if (format != SinksFormat::shp) return true;
  // The name must be at least as long as the extension, or substr throws.
  const std::string_view extension = name.substr(name.size() - sinks_extension(format).size());
  return extension == ".shp" || extension == ".SHP";
}

std::string_view sinks_extension(SinksFormat format) {
  for (const auto& [known, extension] : EXTENSIONS) {
    if (known == format) return extension;
  }
  return {};
}

}  // namespace sinkmark
