// The run's arguments, as the command line gives them.
#pragma once

#include <cstdint>
#include <string>

namespace sinkmark {

// The six arguments and the options of a run.
struct RunArgs {
  std::string dem;
  std::string streammap;
  std::string roadmapin;
  std::string roadmapout;
  std::int32_t streamheader = 0;
  std::int32_t roadheader = 0;
  // The sinks file to write (its extension names the format); empty for none.
  std::string sinkfile;
  // The GeoTIFF copy of the feature raster to write; empty for none.
  std::string rasterfile;
};

}  // namespace sinkmark
