// Reading the grid's projection text as a CRS and finding its authority code.
#include "gdal/crs_reading.hpp"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_spatialref.h>

#include <memory>
#include <string_view>

#include "gdal/quiet_gdal.hpp"

namespace sinkmark {

namespace {

constexpr int FULL_CONFIDENCE = 100;
// The byte order mark that some editors put before a text file's first line.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

struct FreeText {
  void operator()(char* text) const { CPLFree(text); }
};

// WKT of either version (OGC or ESRI), or else an ArcInfo keyword projection
// file. Neither reading opens a file or a URL that the text names.
std::optional<OGRSpatialReference> read_crs(std::string_view projection) {
  if (projection.starts_with(BYTE_ORDER_MARK)) projection.remove_prefix(BYTE_ORDER_MARK.size());
  const std::string text(projection);
  OGRSpatialReference crs;
  if (crs.importFromWkt(text.c_str()) == OGRERR_NONE) return crs;
  CPLStringList lines(CSLTokenizeString2(text.c_str(), "\r\n", 0));
  crs.Clear();
  if (lines.Count() > 0 && crs.importFromESRI(lines.List()) == OGRERR_NONE) return crs;
  return std::nullopt;
}

// The one CRS of GDAL's database that matches with full confidence, if exactly one does.
std::optional<OGRSpatialReference> full_match(const OGRSpatialReference& crs) {
  int count = 0;
  int* confidences = nullptr;
  OGRSpatialReferenceH* matches = crs.FindMatches(nullptr, &count, &confidences);
  std::optional<OGRSpatialReference> found;
  int full = 0;
  for (int i = 0; i < count; ++i) {
    if (confidences[i] != FULL_CONFIDENCE) continue;
    ++full;
    found = *OGRSpatialReference::FromHandle(matches[i]);
  }
  if (matches != nullptr) OSRFreeSRSArray(matches);
  CPLFree(confidences);
  if (full != 1) return std::nullopt;
  return found;
}

// The CRS as WKT on one line in a format of GDAL's ("WKT1", "WKT2_2019"), if
// that format can express it.
std::optional<std::string> crs_wkt(const OGRSpatialReference& crs, const char* format) {
  const std::string option = std::string("FORMAT=") + format;
  const char* const options[] = {option.c_str(), "MULTILINE=NO", nullptr};
  char* exported = nullptr;
  const OGRErr status = crs.exportToWkt(&exported, options);
  const std::unique_ptr<char, FreeText> text(exported);
  if (status != OGRERR_NONE || !text) return std::nullopt;
  return std::string(text.get());
}

}  // namespace

std::optional<CrsDefinition> read_crs_definition(std::string_view projection) {
  const QuietGdal quiet;
  std::optional<OGRSpatialReference> crs = read_crs(projection);
  if (!crs) return std::nullopt;
  if (crs->GetAuthorityName(nullptr) == nullptr || crs->GetAuthorityCode(nullptr) == nullptr) {
    if (std::optional<OGRSpatialReference> match = full_match(*crs)) crs = std::move(match);
  }
  CrsDefinition definition;
  definition.wkt = crs_wkt(*crs, "WKT2_2019").value_or(std::string());
  std::optional<std::string> prj = crs_wkt(*crs, "WKT1");
  definition.projection_file = prj ? *prj : definition.wkt;
  if (definition.wkt.empty()) return std::nullopt;
  return definition;
}

}  // namespace sinkmark
