// raster.prj and the sinks file: the grid's projection file read once, the
// check that neither new output replaces another file of the run, and the
// writing of both.
#include "georeferenced.hpp"

#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "output.hpp"
#include "phases.hpp"

namespace sinkmark {

namespace {

namespace fs = std::filesystem;

// The projection file is small and read whole, through the reader's own source.
std::string read_whole_file(const std::string& name) {
  // The temporary opener is gone after this statement; the source holds the descriptor itself and
  // closes it on return or throw.
  const std::unique_ptr<ByteSource> source = FileOpener().open(name);
  std::string text;
  std::array<char, 4096> chunk{};
  // A read may give fewer bytes than the chunk holds, so only got bytes are appended and only 0
  // ends the loop.
  for (std::size_t got; (got = source->read(chunk.data(), chunk.size())) > 0;) {
    text.append(chunk.data(), got);
  }
  return text;
}

}  // namespace

std::string projection_file_name(const std::string& dem) {
  // Only the last extension goes: maps/dem.v2.asc gives maps/dem.v2.prj.
  return fs::path(dem).replace_extension(".prj").string();
}

GridProjection read_grid_projection(const std::string& dem) {
  GridProjection projection;
  projection.name = projection_file_name(dem);
  std::error_code error;
  // With the error code a failed status check does not throw. It counts as no projection file, as
  // a directory of that name does, and text stays unset.
  if (!fs::is_regular_file(projection.name, error)) return projection;
  projection.text = read_whole_file(projection.name);
  // A grid raster.asc in the working directory has raster.prj as its own projection file, which is
  // then an input and not written.
  projection.writes_raster_projection = !names_same_file(RASTER_PROJECTION_NAME, projection.name);
  return projection;
}

void refuse_replacing_inputs(const RunArgs& args, const GridProjection& projection) {
  std::vector<NamedFile> inputs = {
      {"elevation grid", args.dem}, {"stream map", args.streammap}, {"road map", args.roadmapin}};
  if (projection.text) inputs.push_back({"projection file", projection.name});
  std::vector<NamedFile> outputs = {{"tagged road map", args.roadmapout},
                                    {"feature raster", RASTER_NAME}};
  if (projection.writes_raster_projection) {
    outputs.push_back({"raster projection file", RASTER_PROJECTION_NAME});
  }
  if (!args.sinkfile.empty()) outputs.push_back({"sinks file", args.sinkfile});
  refuse_replacing(inputs, outputs);
}

void write_raster_projection(const GridProjection& projection, std::optional<OutputFile>& output,
                             std::FILE* log) {
  // An output must come only with a projection whose text is set, as the text is dereferenced
  // unchecked.
  if (output) {
    output->write(*projection.text);
    output->commit();
    return;
  }
  std::error_code error;
  // The link itself is looked at, not its target, so a dangling raster.prj link also brings the
  // notice.
  if (!projection.text && fs::exists(fs::symlink_status(RASTER_PROJECTION_NAME, error))) {
    std::fprintf(log, "sinkmark: %s: left as it was; it may not belong to this grid\n",
                 RASTER_PROJECTION_NAME);
  }
}

void write_sinks_file(OutputFile& output, const std::string& name,
                      const std::vector<SinkPoint>& points, const GridHeader& grid,
                      const std::optional<std::string>& projection) {
  // The bytes are complete before the output is touched. Only the GeoPackage is given the
  // projection.
  const std::string bytes = sinks_format(name) == SinksFormat::gpkg
                                ? sinks_geopackage(name, points, grid, projection)
                                : sinks_csv(points, grid);
  output.write(bytes);
  output.commit();
}

}  // namespace sinkmark
