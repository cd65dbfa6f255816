// The check that no output replaces an input of the run, or another output:
// names compared by the file they lead to.
#include "output/output_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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

// The name, for messages, of a file in a place's directory: the directory's
// path as the system gives it, or the file's name alone where it gives none.
std::string name_in(const FilePlace& place, const std::string& file) {
  std::array<char, 4096> directory{};
  const std::string descriptor = "/proc/self/fd/" + std::to_string(place.directory.get());
  const ssize_t length = readlink(descriptor.c_str(), directory.data(), directory.size());
  if (length <= 0 || static_cast<std::size_t>(length) == directory.size()) return file;
  return std::string(directory.data(), static_cast<std::size_t>(length)) + "/" + file;
}

// Stops the run where a log of the suffix lies beside the GeoPackage, under
// the name given or beside the file its links lead to, where SQLite looks.
void refuse_stale_sqlite_log(const RunArgs& args, const FilePlace& target, const char* suffix) {
  const std::string given = args.sinkfile + suffix;
  struct stat status {};
  if (lstat(given.c_str(), &status) == 0) throw stale_sqlite_log(given, args.sinkfile);
  const std::string beside = target.last + suffix;
  if (target.directory.valid() &&
      fstatat(target.directory.get(), beside.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    throw stale_sqlite_log(name_in(target, beside), args.sinkfile);
  }
}

}  // namespace

void refuse_stale_sqlite_logs(const RunArgs& args) {
  if (args.sinkformat != SinksFormat::gpkg) return;
  FilePlace target;
  // A name that cannot be followed is told so by the GeoPackage's creation.
  if (!find_place(args.sinkfile, target)) target.directory = Descriptor();
  for (const char* suffix : {"-wal", "-journal", "-shm"}) {
    refuse_stale_sqlite_log(args, target, suffix);
  }
}

}  // namespace sinkmark
