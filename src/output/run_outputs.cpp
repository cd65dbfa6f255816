// Every output of a run: created before any input is read, put in place together.
#include "output/run_outputs.hpp"

#include <vector>

#include "input/deferred_report.hpp"
#include "output/feature_raster.hpp"
#include "output/geotiff_style.hpp"
#include "output/output_checks.hpp"
#include "output/output_crs.hpp"

namespace sinkmark {

// Creates the output files that the arguments and the projection call for, after three checks that
// can refuse the run, and later hands the created ones to the opener to be put in place as one
// group. An output that is not wanted stays a null pointer or an empty optional, which
// place_outputs skips. The opener is held by reference, so it must outlive the RunOutputs.
RunOutputs::RunOutputs(const RunArgs& args, const GridProjection& projection,
                       const RasterInputFiles& raster_files, std::optional<std::int64_t> date,
                       const OutputOpener& opener)
    : opener(opener) {
  refuse_replacing_inputs(args, projection, raster_files);
  refuse_road_map_pipe(args);
  refuse_stale_sqlite_logs(args);
  tagged_road_map = opener.create(args.roadmapout, Placement::together);
  raster = opener.create(RASTER_NAME, Placement::together);
  if (!args.rasterfile.empty()) {
    geotiff = opener.create(args.rasterfile, Placement::together);
    // A GeoTIFF written straight to a pipe or a device has no folder for a style beside it.
    const std::string style_name = geotiff_style_name(args.rasterfile);
    // A style that foreign_style_there reports is not replaced: its name is kept for a message and
    // geotiff_style stays null.
    if (geotiff->appears_at_commit() && foreign_style_there(style_name)) {
      style_left_as_it_was = style_name;
    } else if (geotiff->appears_at_commit()) {
      geotiff_style = opener.create(style_name, Placement::together);
    }
  }
  if (projection.writes_raster_projection) {
    raster_projection = opener.create(RASTER_PROJECTION_NAME, Placement::together);
  }
  // Just the sinks and the GeoTIFF carry a CRS, so with neither none is read.
  if (args.sinkfile.empty() && args.rasterfile.empty()) return;
  const DeferredLog notices;
  const char* without = args.rasterfile.empty() ? SINKS_ARE
                        : args.sinkfile.empty() ? GEOTIFF_IS
                                                : SINKS_AND_GEOTIFF_ARE;
  // Must run before the sinks are created, since their settings take a copy of crs.
  crs = output_crs(projection.name.empty() ? args.dem : projection.name, projection.definition(),
                   without, notices.file());
  crs_notices = notices.text();
  if (args.sinkfile.empty()) return;
  sinks.emplace(opener, args.sinkfile, *args.sinkformat, SinksLayerSettings{crs, date},
                Placement::together);
}

void place_outputs(RunOutputs& outputs) {
  std::vector<Output*> in_order;
  for (const std::unique_ptr<Output>* output :
       {&outputs.tagged_road_map, &outputs.raster, &outputs.geotiff, &outputs.geotiff_style,
        &outputs.raster_projection}) {
    if (*output) in_order.push_back(output->get());
  }
  if (outputs.sinks) {
    // The sinks give their sidecars first, so the named sinks file ends the whole list.
    for (Output* file : outputs.sinks->in_placing_order()) in_order.push_back(file);
  }
  outputs.opener.place_together(in_order);
}

}  // namespace sinkmark
