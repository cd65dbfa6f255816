// The sinks file: its files in each format, their bytes, and their placing.
#include "output/sinks_file.hpp"

#include <filesystem>
#include <map>
#include <utility>

#include "output/sinks_csv.hpp"
#include "support/messages.hpp"

namespace sinkmark {

namespace {

struct Sidecar {
  const char* extension;
  const char* role;
};

constexpr Sidecar PROJECTION = {".prj", SINKS_PROJECTION_ROLE};

// Whether the format keeps its CRS in a .prj file beside the named file.
bool has_projection_file(SinksFormat format) {
  return format == SinksFormat::shp || format == SinksFormat::csv;
}

std::vector<Sidecar> sidecars(SinksFormat format, bool with_crs) {
  std::vector<Sidecar> files;
  if (format == SinksFormat::shp) {
    files = {{".shx", SINKS_INDEX_ROLE}, {".dbf", SINKS_ATTRIBUTE_ROLE}};
  } else if (format == SinksFormat::csv) {
    files = {{".csvt", SINKS_TYPE_ROLE}};
  }
  if (with_crs && has_projection_file(format)) files.push_back(PROJECTION);
  return files;
}

// The name of a file beside NAME that a format's extension ends. The
// extension is in lower case whatever the case of NAME's: GDAL looks for the
// lower-case sidecars first, for a main file of either case.
std::string beside(const std::string& name, SinksFormat format, const std::string& extension) {
  return name.substr(0, name.size() - sinks_extension(format).size()) + extension;
}

// The bytes of each file of the output, by extension.
std::map<std::string, std::string> contents(const std::string& name, SinksFormat format,
                                            const std::vector<SinkPoint>& points,
                                            const GridHeader& grid,
                                            const SinksLayerSettings& settings) {
  if (format != SinksFormat::csv) {
    return gdal_module().sinks_layer_files(
        SinksLayer{name, format, points, grid, settings.crs, settings.date});
  }
  std::map<std::string, std::string> files = {{".csv", sinks_csv(points, grid)},
                                              {".csvt", sinks_csv_types()}};
  if (settings.crs) files[PROJECTION.extension] = settings.crs->projection_file;
  return files;
}

}  // namespace

std::vector<SinksFile> sinks_files(const std::string& name, SinksFormat format, bool with_crs) {
  const std::string extension(sinks_extension(format));
  std::vector<SinksFile> files = {{SINKS_FILE_ROLE, name, extension}};
  for (const Sidecar& sidecar : sidecars(format, with_crs)) {
    files.push_back({sidecar.role, beside(name, format, sidecar.extension), sidecar.extension});
  }
  return files;
}

SinksOutput::SinksOutput(const OutputOpener& opener, const std::string& name, SinksFormat format,
                         SinksLayerSettings settings, Placement placement)
    : name_(name),
      format_(format),
      settings_(std::move(settings)),
      files_(sinks_files(name, format, settings_.crs.has_value())) {
  for (const SinksFile& file : files_) outputs_.push_back(opener.create(file.name, placement));
}

std::vector<Output*> SinksOutput::in_placing_order() {
  std::vector<Output*> files;
  for (auto output = outputs_.rbegin(); output != outputs_.rend(); ++output) {
    files.push_back(output->get());
  }
  return files;
}

void SinksOutput::write(const std::vector<SinkPoint>& points, const GridHeader& grid,
                        std::FILE* log) {
  const std::map<std::string, std::string> bytes =
      contents(name_, format_, points, grid, settings_);
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const auto found = bytes.find(files_[i].extension);
    if (found == bytes.end()) {
      throw sinks_file_not_written(files_[i].name, files_[i].extension);
    }
    outputs_[i]->write(found->second);
  }
  // The sidecars first, so that the named file appears with all of them.
  for (std::size_t i = files_.size(); i-- > 0;) outputs_[i]->commit();
  if (settings_.crs || !has_projection_file(format_)) return;
  const std::string projection = beside(name_, format_, PROJECTION.extension);
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(projection, error))) {
    write_text(log, sinks_projection_left_as_it_was(projection));
  }
}

}  // namespace sinkmark
