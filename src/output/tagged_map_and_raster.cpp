// The tagged road map and the raster. Where nothing a user sees can tell, the
// raster's text goes to its temporary file while the road map is read again
// and tagged on another thread; either way each is put in place as if they had
// been written one after the other, the tagged road map first.
#include "output/tagged_map_and_raster.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>

#include "output/feature_raster.hpp"
#include "output/tagged_road_map.hpp"
#include "support/workers.hpp"

namespace sinkmark {

namespace {

// Whether raster.dat may be created before the tagged road map is written:
// with more than one thread, and where its name leads to a regular file or to
// none yet. Opening a named pipe would wait for its reader, and a device or a
// descriptor is written to at once.
bool creates_raster_first(const Tuning& tuning) {
  if (tuning.threads < 2) return false;
  struct stat status {};
  if (stat(RASTER_NAME, &status) == 0) return S_ISREG(status.st_mode);
  return errno == ENOENT;
}

// Whether the file systems hold room for both outputs at once, so that
// writing them together cannot run out of space where writing the tagged road
// map first, and so freeing its earlier file, would not.
bool room_for_both(const OutputFile& tagged, std::uint64_t tagged_bytes, const OutputFile& raster,
                   std::uint64_t raster_bytes) {
  const std::optional<OutputFile::Room> raster_room = raster.room();
  if (!raster_room) return false;
  const std::optional<OutputFile::Room> tagged_room = tagged.room();
  if (!tagged_room || tagged_room->device == raster_room->device) {
    return raster_room->free >= raster_bytes + tagged_bytes;
  }
  return raster_room->free >= raster_bytes && tagged_room->free >= tagged_bytes;
}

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
    WorkerThread records;
    try {
      const AllSignalsBlocked blocked;
      records = WorkerThread([&] {
        // No temporary file is created until this thread is joined.
        take_broken_pipe_signal();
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

}  // namespace

void write_tagged_road_map_and_raster(const Inputs& inputs, const RunArgs& args,
                                      const GridProjection& projection, const GridHeader& header,
                                      const BasinGrids& grids, SegmentTable& segments,
                                      std::FILE* log, const std::function<void(const char*)>& lap) {
  TaggedRoadMap tagged = open_tagged_road_map(inputs, args, projection, log);
  // A raster that cannot be created stops the run once the tagged road map is in place.
  std::optional<OutputFile> raster;
  std::exception_ptr raster_failure;
  if (creates_raster_first(inputs.tuning)) {
    try {
      raster.emplace(RASTER_NAME);
    } catch (...) {
      raster_failure = std::current_exception();
    }
  }
  const bool written_both =
      raster && raster->appears_at_commit() &&
      room_for_both(tagged.output, tagged_road_map_bound(args, segments), *raster,
                    feature_raster_bytes(header, grids)) &&
      write_both(tagged, args, segments, header, grids, *raster, inputs.tuning, raster_failure);
  if (!written_both) write_tagged_records(tagged, args, segments);
  finish_tagged_road_map(tagged, segments, log);
  lap("tagged road map");
  if (raster_failure) std::rethrow_exception(raster_failure);
  if (!raster) raster.emplace(RASTER_NAME);
  if (!written_both) write_feature_raster(header, grids, *raster, inputs.tuning, {});
  raster->commit();
  lap("feature raster");
}

}  // namespace sinkmark
