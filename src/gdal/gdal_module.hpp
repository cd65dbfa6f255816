// What the tool asks of GDAL: rasters read, the feature GeoTIFF and the sinks
// layers written, a CRS read and identified. GDAL's side is a module of its
// own, loaded when a run first asks, so that a run without it maps no GDAL
// library; only this folder's module sources include GDAL's headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "model/basin.hpp"
#include "model/sink_points.hpp"
#include "support/sinks_format.hpp"

namespace sinkmark {

// A block of cells of a raster: columns x to x + width, rows y to y + height.
struct RasterWindow {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Band 1 of a raster, open for reading on one thread.
class RasterFile {
 public:
  virtual ~RasterFile() = default;
  virtual const std::string& name() const = 0;
  virtual std::int32_t ncols() const = 0;
  virtual std::int32_t nrows() const = 0;
  // The grid header of the geotransform, its origin at the lower left corner;
  // a raster without one has its origin at 0, 0 and cells of 1. A rotated or
  // sheared raster, one whose rows or columns run the wrong way, and cells
  // that are not square stop the run. The header has no NODATA_value of its
  // own: read() gives the cells of the band's no-data value as NaN.
  virtual GridHeader header() const = 0;
  // The raster's coordinate system as WKT in one of GDAL's formats
  // ("WKT1_ESRI", "WKT2_2019"); none when it has none or the format cannot
  // express it.
  virtual std::optional<std::string> coordinate_system(const char* format) const = 0;
  // The files that make up the raster, the raster itself among them.
  virtual std::vector<std::string> files() const = 0;
  // The windows that the band is read by, in row-major order of their first
  // cells: its blocks where they are small, else bands of whole rows.
  virtual std::vector<RasterWindow> windows() const = 0;
  // Reads a window's values as 64-bit reals, row by row, as GDAL defines
  // them: the stored value times the band's scale plus its offset, and NaN
  // for a cell of the band's no-data value. block holds what the reading
  // needs between reads; a failed read stops the run.
  virtual void read(const RasterWindow& window, std::vector<double>& values,
                    std::vector<std::byte>& block) const = 0;
};

// A coordinate reference system in the texts the outputs carry.
struct CrsDefinition {
  // WKT 2 on one line, with its authority code where one is known.
  std::string wkt;
  // The text of a .prj file beside a table or a shapefile: WKT 1 with its
  // authority code, which GDAL reads back with the code, or WKT 2 for a CRS
  // that WKT 1 cannot express.
  std::string projection_file;
};

// The feature class GeoTIFF to write.
struct FeatureGeoTiff {
  const GridHeader& header;
  const BasinGrids& grids;
  const std::optional<std::string>& coordinate_system;
  // The file to write; empty to make it in memory and return its bytes.
  const std::string& path;
  // The output's name, for messages, and what a failed writing leaves there.
  const std::string& name;
  bool leaves_earlier_file = false;
  unsigned threads = 1;
};

// The sinks as a vector layer, to be made in memory.
struct SinksLayer {
  const std::string& name;
  SinksFormat format = SinksFormat::gpkg;
  const std::vector<SinkPoint>& points;
  const GridHeader& grid;
  const std::optional<CrsDefinition>& crs;
  // The time the layer records as its change (SOURCE_DATE_EPOCH), the clock's without one.
  std::optional<std::int64_t> date;
};

class GdalModule {
 public:
  virtual ~GdalModule() = default;
  // Whether GDAL reads the regular file as a raster, by a driver other than
  // its text grid and XYZ drivers.
  virtual bool reads_raster(const std::string& name) const = 0;
  // Opens band 1 of the raster; one that GDAL cannot open, or that has no
  // band, stops the run with GDAL's reason.
  virtual std::unique_ptr<RasterFile> open_raster(const std::string& name) const = 0;
  // The CRS of a projection file's text (WKT of either kind, or ArcInfo
  // keywords, after any byte order mark), with its authority code where the
  // text names one or GDAL matches it to exactly one CRS with full
  // confidence; none when GDAL cannot read the text as a CRS.
  virtual std::optional<CrsDefinition> read_crs(std::string_view projection) const = 0;
  // Writes the feature class of every cell as a GeoTIFF: one Byte band,
  // DEFLATE, in tiles, the grid's georeferencing and coordinate system, a
  // colour table and no no-data value. Written tile row by tile row unless
  // abandoned is requested first. Returns the bytes of one made in memory.
  virtual std::string write_feature_geotiff(const FeatureGeoTiff& geotiff,
                                            std::stop_token abandoned) const = 0;
  // The bytes of every file of the layer "sinks", by the extension of each
  // in lower case (".shp", ".dbf", ...); a failure stops the run with the
  // sinks file's name.
  virtual std::map<std::string, std::string> sinks_layer_files(const SinksLayer& layer) const = 0;
};

// The module, loaded on the first call, from beside the tool or from the
// library folder it is installed with; one that cannot be loaded stops the
// run with the module's name and the loader's reason.
const GdalModule& gdal_module();
// Loads the module from this file instead, for test programs, which are
// built away from it; before the first gdal_module().
void load_gdal_module_from(std::string path);
// Uses a module linked into the program, for fuzz targets, which build the
// module's sources with their own instrumentation; before the first gdal_module().
void use_linked_gdal_module(const GdalModule& module);

}  // namespace sinkmark
