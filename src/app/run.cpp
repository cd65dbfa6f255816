// The run sequence after the command line: every phase once, in order.
#include "app/run.hpp"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "input/elevation_grid.hpp"
#include "input/grid_projection.hpp"
#include "input/road_map.hpp"
#include "input/stream_map.hpp"
#include "input/stream_raster.hpp"
#include "model/locate_sinks.hpp"
#include "model/sink_points.hpp"
#include "output/feature_geotiff.hpp"
#include "output/geotiff_style.hpp"
#include "output/raster_projection.hpp"
#include "output/run_outputs.hpp"
#include "output/sinks_file.hpp"
#include "output/tagged_map_and_raster.hpp"
#include "support/progress.hpp"
#include "support/source_date.hpp"
#include "support/workers.hpp"

namespace sinkmark {

namespace {

// Announces that the stream, road and sink layers start empty, as make_grids
// leaves them.
void announce_empty_layers(std::FILE* log) {
  write_text(log, CLEARING_BANNER);
  write_text(log, ORIGIN_NOTICE);
}

// Writes the time of each phase to the log when SINKMARK_TIMING is set.
class PhaseTimer {
 public:
  explicit PhaseTimer(std::FILE* log) : log_(std::getenv("SINKMARK_TIMING") ? log : nullptr) {}
  void lap(const char* phase) {
    if (log_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double> seconds = now - start_;
    write_text(log_, phase_timing(phase, seconds.count()));
    start_ = now;
  }

 private:
  std::FILE* log_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// What the road map's reading holds back for its turn, and the stream map's,
// where it was read with the road map.
struct MapReports {
  DeferredReport roads;
  std::optional<DeferredReport> streams;
};

// Reads the road map, and the stream map on another thread at the same time;
// neither needs the other or the grid's values. The stream map is left for its
// own turn with one thread, when no other thread can be started, and when it
// is not a regular file: a pipe's writer may wait for the grid to be read.
MapReports read_maps(const Inputs& inputs, const RunArgs& args, InputKind streams_kind,
                     const GridHeader& header, BasinGrids& grids, SegmentTable& segments) {
  MapReports reports;
  WorkerThread streams;
  if (inputs.tuning.threads > 1 && inputs.opener.is_regular_file(args.streammap)) {
    try {
      const AllSignalsBlocked blocked;
      streams = WorkerThread([&] {
        reports.streams =
            read_stream_map(inputs, args.stream_map(), streams_kind, args.dem, header, grids);
      });
    } catch (const std::system_error&) {
      // The stream map is read in its turn.
    }
  }
  reports.roads = read_road_map(inputs, args.road_map(), grids, segments);
  if (streams.joinable()) streams.join();
  return reports;
}

}  // namespace

// Every output is created before anything but the grid's projection file is
// read, and put in place only once all are written. The road map is read
// before the grid's values, so that only the values of road cells need to be
// kept, and the stream map with it where it can be; what each has to say
// waits for its turn, so that the log and the stop that wins are those of the
// order of the phases: the grid, the stream map, the road map.
void run_phases(const RunArgs& args, const Inputs& inputs, const OutputOpener& output_opener,
                std::FILE* log) {
  PhaseTimer timer(log);
  const std::optional<std::int64_t> date =
      args.sinkformat ? source_date_from_environment(args.sinkformat == SinksFormat::shp)
                      : std::nullopt;
  const InputKinds kinds = classify_inputs(inputs.opener, args.dem, args.streammap);
  ElevationGrid dem = find_elevation_grid(args.dem, kinds.grid);
  const GridProjection projection = read_elevation_projection(dem, args.dem);
  const RasterInputFiles raster_files{elevation_grid_files(dem),
                                      kinds.streams == InputKind::raster
                                          ? stream_raster_files(args.streammap)
                                          : std::vector<std::string>()};
  RunOutputs outputs(args, projection, raster_files, date, output_opener);
  ProgressLine::of_run().show_on(log, args.progress);
  GridHeader header;
  read_elevation_header(dem, inputs, args.dem, header, log,
                        {outputs.sinks.has_value(), outputs.geotiff != nullptr});
  BasinGrids grids = make_grids(header);
  timer.lap(GRID_HEADER_PHASE);
  SegmentTable segments;
  const MapReports maps = read_maps(inputs, args, kinds.streams, header, grids, segments);
  timer.lap(ROAD_MAP_PHASE);
  read_elevation_values(dem, grids, inputs.tuning);
  timer.lap(ELEVATION_GRID_PHASE);
  announce_empty_layers(log);
  report_deferred(maps.streams ? *maps.streams
                               : read_stream_map(inputs, args.stream_map(), kinds.streams, args.dem,
                                                 header, grids),
                  log);
  timer.lap(STREAM_MAP_PHASE);
  report_deferred(maps.roads, log);
  locate_sinks(grids, segments, log, inputs.tuning.threads);
  timer.lap(SINK_LOCATION_PHASE);
  std::fputs(outputs.crs_notices.c_str(), log);
  // The GeoTIFF is written on a thread of its own while the tagged road map
  // and the raster are.
  std::optional<FeatureGeoTiffWriting> geotiff;
  if (outputs.geotiff) {
    const std::optional<std::string> wkt =
        outputs.crs ? std::optional<std::string>(outputs.crs->wkt) : std::nullopt;
    geotiff.emplace(header, grids, wkt, *outputs.geotiff, args.rasterfile, inputs.tuning);
  }
  write_tagged_road_map_and_raster(inputs, args.road_map(), args.roadmapout, header, grids,
                                   segments, *outputs.tagged_road_map, *outputs.raster, log,
                                   [&](const char* phase) { timer.lap(phase); });
  if (geotiff) {
    geotiff->finish();
    write_geotiff_style(outputs.geotiff_style.get(), outputs.style_left_as_it_was, log);
  }
  write_raster_projection(projection, outputs.raster_projection.get(), log);
  if (outputs.sinks) {
    outputs.sinks->write(collect_sink_points(grids, segments), header, log);
    timer.lap(SINKS_FILE_PHASE);
  }
  place_outputs(outputs);
  timer.lap(OUTPUTS_IN_PLACE_PHASE);
}

}  // namespace sinkmark
