// The check that no output replaces an input of the run, or another output:
// names compared by the file they lead to.
#include "output/output_checks.hpp"

#include <sys/stat.h>

#include "output/feature_raster.hpp"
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
      throw data_failure(outputs[i].name, "the " + outputs[i].role + " would replace the " +
                                              input.role + " " + input.name +
                                              "; no output is written");
    }
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (!same_file(written[i], written[j])) continue;
      throw data_failure(outputs[i].name, "the " + outputs[i].role + " would be the " +
                                              outputs[j].role + " " + outputs[j].name +
                                              "; no output is written");
    }
  }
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
  if (!args.sinkfile.empty()) {
    for (const SinksFile& file : sinks_files(args.sinkfile, projection.text.has_value())) {
      outputs.push_back({file.role, file.name});
    }
  }
  refuse_replacing(inputs, outputs);
}

void refuse_road_map_pipe(const RunArgs& args) {
  // A name that cannot be looked at is left to the reader, which reports it.
  struct stat status {};
  if (stat(args.roadmapin.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return;
  throw data_failure(args.roadmapin,
                     "the road map is read twice, so it must be a file, not a pipe");
}

}  // namespace sinkmark
