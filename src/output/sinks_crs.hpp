// The grid's coordinate reference system as the sinks files carry it.
#pragma once

#include <ogr_spatialref.h>

#include <cstdio>
#include <optional>
#include <string>

namespace sinkmark {

// The CRS of the grid's projection text: with its authority code where the
// text names one or GDAL matches it to exactly one CRS with full confidence,
// otherwise as the text defines it. Text that GDAL cannot read as a CRS gives
// none, with a notice on the log naming the projection file.
std::optional<OGRSpatialReference> sinks_crs(const std::string& projection_name,
                                             const std::optional<std::string>& projection_text,
                                             std::FILE* log);
// The CRS as WKT on one line in a format of GDAL's ("WKT1", "WKT2_2019"), if
// that format can express it.
std::optional<std::string> crs_wkt(const OGRSpatialReference& crs, const char* format);
// The CRS as the .prj file beside a table holds it: WKT 1 with its authority
// code, which GDAL reads back with the code, or WKT 2 for a CRS that WKT 1
// cannot express.
std::string projection_file_text(const OGRSpatialReference& crs);

}  // namespace sinkmark
