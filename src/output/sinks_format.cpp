// The sinks file's format from its extension.
#include "output/sinks_format.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace sinkmark {

namespace {

// Finds a format from the end of a file name, and an extension from a format, through one table,
// so that the two directions agree. The table's text must stay in lower case, because
// has_extension lowers the name's side alone.
constexpr std::array<std::pair<SinksFormat, std::string_view>, 5> EXTENSIONS = {{
    {SinksFormat::csv, ".csv"},
    {SinksFormat::gpkg, ".gpkg"},
    {SinksFormat::geojson, ".geojson"},
    {SinksFormat::fgb, ".fgb"},
    {SinksFormat::shp, ".shp"},
}};

bool has_extension(std::string_view name, std::string_view extension) {
  // Without this the subtraction below would wrap round for a short name.
  if (name.size() < extension.size()) return false;
  const std::string_view end = name.substr(name.size() - extension.size());
  return std::equal(end.begin(), end.end(), extension.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace

std::optional<SinksFormat> sinks_format(std::string_view name) {
  for (const auto& [format, extension] : EXTENSIONS) {
    // No extension here is the end of another, so the table's order does not affect the result.
    if (has_extension(name, extension)) return format;
  }
  return std::nullopt;
}

std::string_view sinks_extension(SinksFormat format) {
  for (const auto& [known, extension] : EXTENSIONS) {
    if (known == format) return extension;
  }
  return {};
}

}  // namespace sinkmark
