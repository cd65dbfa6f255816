// The run sequence after the command line: every phase once, in order.
#include <chrono>
#include <cstdlib>

#include "georeferenced.hpp"
#include "grid_values.hpp"
#include "output.hpp"
#include "phases.hpp"

namespace sinkmark {

namespace {

// Writes the time of each phase to the log when SINKMARK_TIMING is set.
class PhaseTimer {
 public:
  explicit PhaseTimer(std::FILE* log) : log_(std::getenv("SINKMARK_TIMING") ? log : nullptr) {}
  void lap(const char* phase) {
    if (log_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double> seconds = now - start_;
    std::fprintf(log_, "sinkmark: timing: %s %.3f s\n", phase, seconds.count());
    start_ = now;
  }

 private:
  std::FILE* log_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

// The road map is read before the grid's values, so that only the values of
// road cells need to be kept; what it has to say waits for its turn, after the
// stream map, so that the log and the stop that wins are those of the order
// of the phases.
void run_phases(const RunArgs& args, const Inputs& inputs, std::FILE* log) {
  PhaseTimer timer(log);
  GridHeader header;
  TextReader dem = read_grid_header(inputs, args.dem, header, log);
  BasinGrids grids = make_grids(header);
  timer.lap("grid header");
  SegmentTable segments;
  const RoadMapReport road_report = read_road_map(inputs, args, grids, segments);
  timer.lap("road map");
  read_grid_values(dem, grids, inputs.tuning);
  timer.lap("elevation grid");
  clear_layers(grids, log);
  read_stream_map(inputs, args, grids, log);
  timer.lap("stream map");
  report_road_map(road_report, log);
  locate_sinks(grids, segments, log);
  timer.lap("sink location");
  const GridProjection projection = read_grid_projection(args.dem);
  // raster.prj and the sinks file are created before the tagged road map, so
  // that one that cannot be created stops the run before any file is replaced.
  std::optional<OutputFile> projection_output;
  if (projection.writes_raster_projection) projection_output.emplace(RASTER_PROJECTION_NAME);
  std::optional<OutputFile> sinks_output;
  if (!args.sinkfile.empty()) sinks_output.emplace(args.sinkfile);
  write_tagged_road_map_and_raster(inputs, args, projection, header, grids, segments, log,
                                   [&](const char* phase) { timer.lap(phase); });
  write_raster_projection(projection, projection_output, log);
  if (sinks_output) {
    write_sinks_file(*sinks_output, args.sinkfile, collect_sink_points(grids, segments), header,
                     projection.text);
    timer.lap("sinks file");
  }
}

}  // namespace sinkmark
