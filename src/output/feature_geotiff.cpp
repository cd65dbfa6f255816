// The feature class GeoTIFF, written by GDAL's module to the output's
// temporary file, or, for an output written directly (a pipe or a device,
// where a GeoTIFF cannot be written in place), to memory first and then
// copied; on a thread of its own while the other outputs are written.
#include "output/feature_geotiff.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "gdal/gdal_module.hpp"
#include "support/messages.hpp"
#include "support/text_case.hpp"

namespace sinkmark {

bool is_geotiff_name(std::string_view name) {
  const std::string extension = std::filesystem::path(name).extension().string();
  return same_in_any_case(extension, ".tif") || same_in_any_case(extension, ".tiff");
}

void write_feature_geotiff(const GridHeader& header, const BasinGrids& grids,
                           const std::optional<std::string>& coordinate_system, Output& output,
                           const std::string& name, const Tuning& tuning,
                           std::stop_token abandoned) {
  if (grids.cell_count() == 0) {
    throw geotiff_without_cells(name, grids.ncols, grids.nrows);
  }
  const FeatureGeoTiff geotiff{header,
                               grids,
                               coordinate_system,
                               output.temporary_path(),
                               name,
                               output.appears_at_commit(),
                               tuning.threads};
  const std::string in_memory = gdal_module().write_feature_geotiff(geotiff, abandoned);
  if (geotiff.path.empty() && !abandoned.stop_requested()) output.write(in_memory);
}

FeatureGeoTiffWriting::FeatureGeoTiffWriting(const GridHeader& header, const BasinGrids& grids,
                                             const std::optional<std::string>& coordinate_system,
                                             Output& output, const std::string& name,
                                             const Tuning& tuning) {
  // The temporary file is named here, on the calling thread, which takes the
  // signals that remove it.
  output.temporary_path();
  const auto write = [&, coordinate_system, abandoned = abandon_.get_token()] {
    try {
      write_feature_geotiff(header, grids, coordinate_system, output, name, tuning, abandoned);
    } catch (...) {
      failure_ = std::current_exception();
    }
  };
  try {
    // The thread, and GDAL's compression threads that it starts, leave every
    // signal to the calling thread.
    const AllSignalsBlocked blocked;
    thread_ = WorkerThread(write);
  } catch (const std::system_error&) {
    write_feature_geotiff(header, grids, coordinate_system, output, name, tuning);
  }
}

FeatureGeoTiffWriting::~FeatureGeoTiffWriting() {
  abandon_.request_stop();
}

void FeatureGeoTiffWriting::finish() {
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace sinkmark
