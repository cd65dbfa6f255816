// The check that no output replaces an input of the run, or another output:
// names compared by the file they lead to.
#include "output/output_checks.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "output/feature_raster.hpp"
#include "output/geotiff_style.hpp"
#include "output/sinks_file.hpp"
#include "support/file_identity.hpp"
#include "support/messages.hpp"

namespace sinkmark {

void refuse_replacing(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
  std::vector<FileIdentity> written;
  for (const NamedFile& output : outputs) written.push_back(identify(output.name));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (const NamedFile& input : inputs) {
      if (!same_file(written[i], identify(input.name))) continue;
      throw output_replaces_input(outputs[i].name, outputs[i].role, input.name, input.role);
    }
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (!same_file(written[i], written[j])) continue;
      throw output_is_output(outputs[i].name, outputs[i].role, outputs[j].name, outputs[j].role);
    }
  }
}

void refuse_replacing_inputs(const RunArgs& args, const GridProjection& projection,
                             const RasterInputFiles& raster_files) {
  std::vector<NamedFile> inputs = {{ELEVATION_GRID_ROLE, args.dem},
                                   {STREAM_MAP_ROLE, args.streammap},
                                   {ROAD_MAP_ROLE, args.roadmapin}};
  for (const std::string& file : raster_files.grid)
    inputs.push_back({ELEVATION_GRID_FILE_ROLE, file});
  for (const std::string& file : raster_files.streams) {
    inputs.push_back({STREAM_RASTER_FILE_ROLE, file});
  }
  if (projection.text && !projection.name.empty()) {
    inputs.push_back({PROJECTION_FILE_ROLE, projection.name});
  }
  std::vector<NamedFile> outputs = {{TAGGED_ROAD_MAP_ROLE, args.roadmapout},
                                    {FEATURE_RASTER_ROLE, RASTER_NAME}};
  if (projection.writes_raster_projection) {
    outputs.push_back({RASTER_PROJECTION_ROLE, RASTER_PROJECTION_NAME});
  }
  if (!args.sinkfile.empty()) {
    for (const SinksFile& file :
         sinks_files(args.sinkfile, *args.sinkformat, projection.text.has_value())) {
      outputs.push_back({file.role, file.name});
    }
  }
  if (!args.rasterfile.empty()) {
    outputs.push_back({GEOTIFF_RASTER_ROLE, args.rasterfile});
    outputs.push_back({GEOTIFF_STYLE_ROLE, geotiff_style_name(args.rasterfile)});
  }
  refuse_replacing(inputs, outputs);
}

void refuse_road_map_pipe(const RunArgs& args) {
  // A name that cannot be looked at, or a directory, is left to the reader,
  // which reports it as it does for every input.
  struct stat status {};
  if (stat(args.roadmapin.c_str(), &status) != 0 || S_ISREG(status.st_mode) ||
      S_ISDIR(status.st_mode)) {
    return;
  }
  const char* kind = S_ISFIFO(status.st_mode)   ? "a pipe"
                     : S_ISSOCK(status.st_mode) ? "a socket"
                                                : "a device";
  throw road_map_not_a_file(args.roadmapin, kind);
}

namespace {

// Where a name leads through symbolic links, whether or not the last one
// leads to a file yet; the name itself where it is no link.
std::string link_target(const std::string& name) {
  namespace fs = std::filesystem;
  // As many links as the system follows in one name.
  constexpr int MOST_LINKS = 40;
  fs::path path = name;
  std::error_code error;
  for (int links = 0; links < MOST_LINKS && fs::is_symlink(path, error); ++links) {
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path.string();
}

}  // namespace

void refuse_stale_sqlite_logs(const RunArgs& args) {
  if (args.sinkformat != SinksFormat::gpkg) return;
  // SQLite looks for the logs beside the file that it opens, where links lead.
  for (const std::string& geopackage : {args.sinkfile, link_target(args.sinkfile)}) {
    for (const char* suffix : {"-wal", "-journal", "-shm"}) {
      const std::string log = geopackage + suffix;
      struct stat status {};
      if (lstat(log.c_str(), &status) == 0) throw stale_sqlite_log(log, args.sinkfile);
    }
  }
}

}  // namespace sinkmark
