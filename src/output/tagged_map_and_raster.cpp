// The tagged road map and the raster. Where nothing a user sees can tell, the
// raster's text goes to its temporary file while the road map is read again
// and tagged on another thread; either way each is written as if one after
// the other, the tagged road map first.
#include "output/tagged_map_and_raster.hpp"

#include <exception>
#include <system_error>

#include "output/feature_raster.hpp"
#include "output/tagged_road_map.hpp"
#include "support/messages.hpp"
#include "support/workers.hpp"

namespace sinkmark {

namespace {

// Makes the raster's text while another thread writes the tagged records; once
// those stop the run, the raster is abandoned and their stop thrown. A failure
// of the raster is kept in raster_failure, for its turn. Returns false, having
// written nothing, when no thread could be started.
bool write_both(TaggedRoadMap& tagged, const RoadMapInput& roads, SegmentTable& segments,
                const GridHeader& header, const BasinGrids& grids, Output& raster,
                const Tuning& tuning, std::exception_ptr& raster_failure) {
  std::stop_source abandon;
  std::exception_ptr tagged_failure;
  {
    WorkerThread records;
    try {
      const AllSignalsBlocked blocked;
      records = WorkerThread([&] {
        // No temporary file is created or named until this thread is joined.
        take_broken_pipe_signal();
        try {
          write_tagged_records(tagged, roads, segments);
        } catch (...) {
          tagged_failure = std::current_exception();
          abandon.request_stop();
        }
      });
    } catch (const std::system_error&) {
      return false;
    }
    try {
      write_feature_raster(header, grids, raster, tuning, abandon.get_token());
    } catch (...) {
      raster_failure = std::current_exception();
    }
  }
  if (tagged_failure) std::rethrow_exception(tagged_failure);
  return true;
}

}  // namespace

void write_tagged_road_map_and_raster(const Inputs& inputs, const RoadMapInput& roads,
                                      const std::string& tagged_name, const GridHeader& header,
                                      const BasinGrids& grids, SegmentTable& segments,
                                      Output& tagged_output, Output& raster, std::FILE* log,
                                      const std::function<void(const char*)>& lap) {
  TaggedRoadMap tagged = open_tagged_road_map(inputs, roads, tagged_name, tagged_output, log);
  // Text that goes straight to a pipe or a device is written in its order.
  std::exception_ptr raster_failure;
  const bool written_both =
      inputs.tuning.threads > 1 && raster.appears_at_commit() &&
      write_both(tagged, roads, segments, header, grids, raster, inputs.tuning, raster_failure);
  if (!written_both) write_tagged_records(tagged, roads, segments);
  finish_tagged_road_map(tagged, roads, segments, log);
  lap(TAGGED_ROAD_MAP_PHASE);
  if (raster_failure) std::rethrow_exception(raster_failure);
  if (!written_both) write_feature_raster(header, grids, raster, inputs.tuning, {});
  raster.commit();
  lap(FEATURE_RASTER_PHASE);
}

}  // namespace sinkmark
