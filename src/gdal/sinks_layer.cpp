// The vector formats of the sinks through GDAL's vector API: each dataset is
// written to GDAL's in-memory file system, and its files' bytes are taken from
// there, so that GDAL leaves nothing on disk and every file goes through the
// run's own outputs.
#include "gdal/sinks_layer.hpp"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "gdal/gdal_library.hpp"
#include "gdal/quiet_gdal.hpp"
#include "support/messages.hpp"
#include "support/source_date.hpp"

namespace sinkmark {

namespace {

constexpr const char* LAYER = "sinks";

// A GDAL driver and the options of the dataset and of the layer it writes.
struct Driver {
  const char* name;
  std::vector<std::string> dataset_options;
  std::vector<std::string> layer_options;
};

// The driver of a vector format; a date, when given, is the one that a
// shapefile's .dbf records as its last change.
Driver driver_of(SinksFormat format, const std::optional<std::int64_t>& date) {
  switch (format) {
    case SinksFormat::gpkg:
      return {"GPKG",
              {"VERSION=1.3"},
              {"FID=fid", "GEOMETRY_NAME=geom", "SPATIAL_INDEX=YES", "IDENTIFIER=sinks",
               "DESCRIPTION=the sink cell of every road segment"}};
    case SinksFormat::geojson:
      return {"GeoJSON", {}, {"RFC7946=NO", "WRITE_NAME=YES"}};
    case SinksFormat::fgb:
      return {"FlatGeobuf", {}, {"SPATIAL_INDEX=YES"}};
    case SinksFormat::shp:
    case SinksFormat::csv:
      break;
  }
  Driver shapefile{"ESRI Shapefile", {}, {"SPATIAL_INDEX=NO"}};
  if (date) shapefile.layer_options.push_back("DBF_DATE_LAST_UPDATE=" + utc_date(*date));
  return shapefile;
}

CPLStringList option_list(const std::vector<std::string>& options) {
  CPLStringList list;
  for (const std::string& option : options) list.AddString(option.c_str());
  return list;
}

// A config option of GDAL for this thread, as long as the object lives.
class ThreadSetting {
 public:
  ThreadSetting(const char* key, const std::optional<std::string>& value) : key_(key) {
    if (value) CPLSetThreadLocalConfigOption(key_, value->c_str());
  }
  ~ThreadSetting() { CPLSetThreadLocalConfigOption(key_, nullptr); }
  ThreadSetting(const ThreadSetting&) = delete;
  ThreadSetting& operator=(const ThreadSetting&) = delete;

 private:
  const char* key_;
};

// A directory of GDAL's in-memory file system, removed with everything in it.
class MemoryDirectory {
 public:
  MemoryDirectory() {
    static std::atomic<unsigned> made{0};
    path_ = "/vsimem/sinkmark-sinks-" + std::to_string(made++);
  }
  ~MemoryDirectory() { VSIRmdirRecursive(path_.c_str()); }
  MemoryDirectory(const MemoryDirectory&) = delete;
  MemoryDirectory& operator=(const MemoryDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

using Dataset = GDALDatasetUniquePtr;

class LayerWriter {
 public:
  explicit LayerWriter(const std::string& name) : name_(name) {}

  [[noreturn]] void fail() const { throw sinks_write_failure(name_, QuietGdal::last_error()); }
  void check(bool done) const {
    if (!done) fail();
  }

  Dataset create(const Driver& driver, const std::string& path) const {
    GDALDriver* gdal_driver = GetGDALDriverManager()->GetDriverByName(driver.name);
    check(gdal_driver != nullptr);
    CPLStringList options = option_list(driver.dataset_options);
    Dataset dataset(gdal_driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, options.List()));
    check(dataset != nullptr);
    return dataset;
  }

  OGRLayer* create_layer(GDALDataset& dataset, SinksFormat format, const Driver& driver,
                         const std::optional<OGRSpatialReference>& given_crs) const {
    CPLStringList options = option_list(driver.layer_options);
    // The layer takes a copy of the CRS. A GeoPackage without one gets its
    // undefined Cartesian CRS, which GDAL gives to a local CRS of that name.
    std::optional<OGRSpatialReference> crs = given_crs;
    if (!crs && format == SinksFormat::gpkg) {
      crs.emplace();
      crs->SetLocalCS("Undefined cartesian SRS");
    }
    OGRLayer* layer = dataset.CreateLayer(LAYER, crs ? &*crs : nullptr, wkbPoint, options.List());
    check(layer != nullptr);
    add_field(*layer, "id", OFTInteger);
    add_field(*layer, "col", OFTInteger);
    add_field(*layer, "row", OFTInteger);
    add_field(*layer, "x", OFTReal);
    add_field(*layer, "y", OFTReal);
    // A 64-bit real, the value of the table's text, so that a filter on the
    // text finds the sink in every format.
    add_field(*layer, "elevation", OFTReal);
    add_field(*layer, "kind", OFTString);
    add_field(*layer, "records", OFTInteger);
    add_field(*layer, "crossings", OFTInteger);
    return layer;
  }

  void add_points(OGRLayer& layer, const std::vector<SinkPoint>& points,
                  const GridHeader& grid) const {
    check(layer.StartTransaction() == OGRERR_NONE);
    for (const SinkPoint& point : points) {
      OGRFeature feature(layer.GetLayerDefn());
      const double x = cell_centre_x(grid, point.col);
      const double y = cell_centre_y(grid, point.row);
      feature.SetFID(point.id);
      feature.SetField("id", point.id);
      feature.SetField("col", point.col);
      feature.SetField("row", point.row);
      feature.SetField("x", x);
      feature.SetField("y", y);
      if (point.elevation) {
        feature.SetField("elevation", decimal_double(*point.elevation));
      } else {
        feature.SetFieldNull(feature.GetFieldIndex("elevation"));
      }
      feature.SetField("kind", point.kind == SinkKind::stream ? "stream" : "lowest");
      feature.SetField("records", point.records);
      feature.SetField("crossings", point.crossings);
      OGRPoint geometry(x, y);
      check(feature.SetGeometry(&geometry) == OGRERR_NONE);
      check(layer.CreateFeature(&feature) == OGRERR_NONE);
    }
    check(layer.CommitTransaction() == OGRERR_NONE);
  }

 private:
  void add_field(OGRLayer& layer, const char* field, OGRFieldType type,
                 OGRFieldSubType subtype = OFSTNone) const {
    OGRFieldDefn definition(field, type);
    definition.SetSubType(subtype);
    check(layer.CreateField(&definition) == OGRERR_NONE);
  }

  std::string name_;
};

// The bytes of every file in the directory, by extension in lower case.
std::map<std::string, std::string> files_in(const MemoryDirectory& directory) {
  std::map<std::string, std::string> files;
  const CPLStringList names(VSIReadDir(directory.path().c_str()));
  for (int i = 0; i < names.Count(); ++i) {
    const std::string path = directory.path() + "/" + names[i];
    vsi_l_offset length = 0;
    const GByte* bytes = VSIGetMemFileBuffer(path.c_str(), &length, FALSE);
    const std::string file = names[i];
    const std::string::size_type dot = file.find('.');
    if (bytes == nullptr || dot == std::string::npos) continue;
    files[CPLString(file.substr(dot)).tolower()] =
        std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  }
  return files;
}

// GDAL names only an EPSG code in a GeoJSON file's "crs" member; any other CRS
// is named there by its WKT, which GDAL reads back.
void name_crs_by_wkt(std::string& geojson, const OGRSpatialReference& crs, const std::string& wkt) {
  const char* authority = crs.GetAuthorityName(nullptr);
  if (authority != nullptr && std::string_view(authority) == "EPSG") return;
  const std::string::size_type features = geojson.find("\"features\": [");
  if (features == std::string::npos || wkt.empty()) return;
  std::string member = R"("crs": { "type": "name", "properties": { "name": ")";
  for (const char c : wkt) {
    if (c == '"' || c == '\\') member += '\\';
    member += c;
  }
  member += "\" } },\n";
  geojson.insert(features, member);
}

// The CRS of the layer, its axes in GIS order: x before y whatever the CRS says.
std::optional<OGRSpatialReference> layer_crs(const std::optional<CrsDefinition>& definition) {
  if (!definition) return std::nullopt;
  OGRSpatialReference crs;
  if (crs.importFromWkt(definition->wkt.c_str()) != OGRERR_NONE) return std::nullopt;
  crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return crs;
}

}  // namespace

std::map<std::string, std::string> write_sinks_layer(const SinksLayer& layer) {
  const QuietGdal quiet;
  use_gdal();
  const ThreadSetting date(
      "OGR_CURRENT_DATE",
      layer.date ? std::optional<std::string>(utc_timestamp(*layer.date)) : std::nullopt);
  const MemoryDirectory directory;
  const Driver driver = driver_of(layer.format, layer.date);
  const LayerWriter writer(layer.name);
  const std::optional<OGRSpatialReference> crs = layer_crs(layer.crs);
  {
    const Dataset dataset = writer.create(
        driver, directory.path() + "/" + LAYER + std::string(sinks_extension(layer.format)));
    OGRLayer* created = writer.create_layer(*dataset, layer.format, driver, crs);
    writer.add_points(*created, layer.points, layer.grid);
  }
  // Closing the dataset writes what GDAL still holds; a failure there leaves a message.
  if (QuietGdal::failed()) writer.fail();
  std::map<std::string, std::string> files = files_in(directory);
  if (layer.format == SinksFormat::geojson && crs) {
    name_crs_by_wkt(files[std::string(sinks_extension(layer.format))], *crs, layer.crs->wkt);
  }
  return files;
}

}  // namespace sinkmark
