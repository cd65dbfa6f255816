// The tagged road map and the raster. The raster's text goes to its temporary
// file while the road map is read again and tagged on another thread, and each
// is put in place as if they had been written one after the other.
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "phases.hpp"
#include "workers.hpp"

namespace sinkmark {

namespace {

// Makes the raster's text while another thread writes the tagged records; once
// those stop the run, the raster is abandoned and their stop thrown. A failure
// of the raster is kept in raster_failure, for its turn. Returns false, having
// written nothing, when no thread could be started.
bool write_both(TaggedRoadMap& tagged, const RunArgs& args, SegmentTable& segments,
                const GridHeader& header, const BasinGrids& grids, OutputFile& raster,
                const Tuning& tuning, std::exception_ptr& raster_failure) {
  std::stop_source abandon;
  std::exception_ptr tagged_failure;
  {
    std::jthread records;
    try {
      const AllSignalsBlocked blocked;
      records = std::jthread([&] {
        try {
          write_tagged_records(tagged, args, segments);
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

// Whether the raster's text can be made before the tagged road map is in
// place: only when it appears at its commit, and there are threads for both.
bool can_write_both(const std::optional<OutputFile>& raster, const Tuning& tuning) {
  return raster && raster->appears_at_commit() && tuning.threads > 1;
}

}  // namespace

void write_tagged_road_map_and_raster(const Inputs& inputs, const RunArgs& args,
                                      const GridProjection& projection, const GridHeader& header,
                                      const BasinGrids& grids, SegmentTable& segments,
                                      std::FILE* log, const std::function<void(const char*)>& lap) {
  TaggedRoadMap tagged = open_tagged_road_map(inputs, args, projection, log);
  // A raster that cannot be created stops the run once the tagged road map is in place.
  std::optional<OutputFile> raster;
  std::exception_ptr raster_failure;
  try {
    raster.emplace(RASTER_NAME);
  } catch (...) {
    raster_failure = std::current_exception();
  }
  const bool written_both =
      can_write_both(raster, inputs.tuning) &&
      write_both(tagged, args, segments, header, grids, *raster, inputs.tuning, raster_failure);
  if (!written_both) write_tagged_records(tagged, args, segments);
  finish_tagged_road_map(tagged, segments, log);
  lap("tagged road map");
  if (raster_failure) std::rethrow_exception(raster_failure);
  if (!written_both) write_feature_raster(header, grids, *raster, inputs.tuning, {});
  raster->commit();
  lap("feature raster");
}

}  // namespace sinkmark
