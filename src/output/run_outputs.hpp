// Every output of a run: created before any input is read, put in place together.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "input/grid_projection.hpp"
#include "input/input_kind.hpp"
#include "output/output_opener.hpp"
#include "output/sinks_file.hpp"
#include "support/run_args.hpp"

namespace sinkmark {

// The outputs in the order they are put in place.
struct RunOutputs {
  // Stops the run when an output would replace an input or another output, or
  // the road map is a pipe; then creates each output, so that one that cannot
  // be created stops the run before anything is read. The sinks' layer takes
  // its CRS from the projection and its date from date.
  RunOutputs(const RunArgs& args, const GridProjection& projection,
             const RasterInputFiles& raster_files, std::optional<std::int64_t> date,
             const OutputOpener& opener);
  const OutputOpener& opener;

  std::unique_ptr<Output> tagged_road_map;
  std::unique_ptr<Output> raster;
  // The feature raster as a GeoTIFF, with --raster.
  std::unique_ptr<Output> geotiff;
  // The GeoTIFF's QGIS style beside it, or the name of one left as it was.
  std::unique_ptr<Output> geotiff_style;
  std::string style_left_as_it_was;
  std::unique_ptr<Output> raster_projection;
  std::optional<SinksOutput> sinks;
  // The CRS that the sinks and the GeoTIFF carry, read once for both, and
  // what its reading had to say, for its turn on the log.
  std::optional<CrsDefinition> crs;
  std::string crs_notices;
};

// Commits every output, then puts them all in place: the tagged road map,
// raster.dat, the GeoTIFF, raster.prj, the sinks files (the named file last).
void place_outputs(RunOutputs& outputs);

}  // namespace sinkmark
