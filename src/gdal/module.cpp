// GDAL's module: the one object behind GdalModule, given to a tool of the same build.
#include <cstring>
#include <memory>

#include "gdal/crs_reading.hpp"
#include "gdal/gdal_module_entry.hpp"
#include "gdal/geotiff_writer.hpp"
#include "gdal/raster_dataset.hpp"
#include "gdal/sinks_layer.hpp"

namespace sinkmark {

namespace {

// Forwards each call of the interface to the function or class that does the work through GDAL,
// and keeps no state of its own.
class Module final : public GdalModule {
 public:
  bool reads_raster(const std::string& name) const override { return gdal_reads_raster(name); }
  // Each call opens the raster anew, so that each thread can hold its own; a failure throws and
  // never gives null.
  std::unique_ptr<RasterFile> open_raster(const std::string& name) const override {
    return std::make_unique<RasterDataset>(name);
  }
  std::optional<CrsDefinition> read_crs(std::string_view projection) const override {
    return read_crs_definition(projection);
  }
  std::string write_feature_geotiff(const FeatureGeoTiff& geotiff,
                                    std::stop_token abandoned) const override {
    return write_geotiff(geotiff, abandoned);
  }
  std::map<std::string, std::string> sinks_layer_files(const SinksLayer& layer) const override {
    return write_sinks_layer(layer);
  }
};

}  // namespace

}  // namespace sinkmark

// C linkage keeps the name unmangled, to match GDAL_MODULE_ENTRY_SYMBOL.
extern "C" const sinkmark::GdalModule* sinkmark_gdal_module(const char* build) {
  static const sinkmark::Module module;
  // Compares the text, as the caller's string is another copy at another address; build must not
  // be null.
  if (std::strcmp(build, sinkmark::GDAL_MODULE_BUILD) != 0) return nullptr;
  // The module keeps ownership: the caller must not delete the object.
  return &module;
}
