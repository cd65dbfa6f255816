// The sinks output: the named file and the files that go with it in its
// format, created together and put in place together.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gdal/gdal_module.hpp"
#include "model/basin.hpp"
#include "model/sink_points.hpp"
#include "output/output_opener.hpp"
#include "support/sinks_format.hpp"

namespace sinkmark {

// What the sinks are written with: their CRS, if any, and the time a vector
// layer records as its change (SOURCE_DATE_EPOCH), the clock's without one.
struct SinksLayerSettings {
  std::optional<CrsDefinition> crs;
  std::optional<std::int64_t> date;
};

// One file of a sinks output: its role in messages, its name, and its
// extension in lower case, which says what it holds.
struct SinksFile {
  std::string role;
  std::string name;
  std::string extension;
};

// The files of the sinks output NAME, the named file first: a shapefile's
// .shx, .dbf and .prj, a table's .csvt and .prj, the .prj only with a CRS.
// Each is NAME with its extension replaced by one in lower case, which GDAL
// finds first whatever the case of NAME's.
std::vector<SinksFile> sinks_files(const std::string& name, SinksFormat format, bool with_crs);

class SinksOutput {
 public:
  // Creates every file of the output NAME, of the format its extension
  // names; one that cannot be created stops the run.
  SinksOutput(const OutputOpener& opener, const std::string& name, SinksFormat format,
              SinksLayerSettings settings, Placement placement = Placement::at_commit);
  // Writes the sinks to every file and commits the files, the named file
  // last. Without a CRS, a .prj file of the output's name that is already
  // there is left as it was, with a notice on the log.
  void write(const std::vector<SinkPoint>& points, const GridHeader& grid, std::FILE* log);
  // The files in the order they are put in place: the named file last, so
  // that it appears with all the others.
  std::vector<Output*> in_placing_order();

 private:
  std::string name_;
  SinksFormat format_;
  SinksLayerSettings settings_;
  std::vector<SinksFile> files_;
  std::vector<std::unique_ptr<Output>> outputs_;
};

}  // namespace sinkmark
