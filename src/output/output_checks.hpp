// The check that no output replaces an input of the run, or another output.
#pragma once

#include <string>
#include <vector>

#include "input/grid_projection.hpp"
#include "input/input_kind.hpp"
#include "support/run_args.hpp"

namespace sinkmark {

// An input or output of the run by its role ("road map") and its name.
struct NamedFile {
  std::string role;
  std::string name;
};

// Stops the run when an output would replace an input, or another output.
void refuse_replacing(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);
// Stops the run when an output of this run would replace an input (the grid's
// projection file among them) or another output.
// Every file of a raster input is an input.
void refuse_replacing_inputs(const RunArgs& args, const GridProjection& projection,
                             const RasterInputFiles& raster_files);
// Stops the run when the road map, which the tagged road map reads again,
// cannot be read twice: a pipe.
void refuse_road_map_pipe(const RunArgs& args);
// Stops the run when a GeoPackage sinks file has beside it an SQLite log or
// journal (NAME-wal, NAME-journal, NAME-shm) of an earlier file of its name,
// which SQLite would apply to the new file when it first opens it.
void refuse_stale_sqlite_logs(const RunArgs& args);

}  // namespace sinkmark
