// The run sequence after the command line: every phase once, in order.
#include <chrono>
#include <cstdlib>

#include "georeferenced.hpp"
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

void run_phases(const RunArgs& args, std::FILE* log) {
  PhaseTimer timer(log);
  GridHeader header;
  BasinGrids grids = read_elevation_grid(args.dem, header, log);
  timer.lap("elevation grid");
  clear_layers(grids, log);
  timer.lap("clearing");
  read_stream_map(args, grids, log);
  timer.lap("stream map");
  SegmentTable segments;
  read_road_map(args, grids, segments, log);
  timer.lap("road map");
  locate_sinks(grids, segments, log);
  timer.lap("sink location");
  const GridProjection projection = read_grid_projection(args.dem);
  refuse_replacing_by_new_outputs(args, projection);
  write_tagged_road_map(args, segments, log);
  timer.lap("tagged road map");
  write_feature_raster(header, grids, RASTER_NAME);
  timer.lap("feature raster");
  write_raster_projection(projection, log);
  if (!args.sinkfile.empty()) {
    write_sinks_file(args.sinkfile, collect_sink_points(grids, segments), sink_grid(header),
                     projection.text);
    timer.lap("sinks file");
  }
}

}  // namespace sinkmark
