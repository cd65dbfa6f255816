// The stream map as a raster on the elevation grid: its cells of a value
// other than 0 and its no-data value are the stream channel cells.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "model/basin.hpp"
#include "support/run_args.hpp"
#include "support/tuning.hpp"

namespace sinkmark {

// Flags the stream raster's stream cells and writes the stream map's log
// lines, its records being the stream cells in row-major order. A raster of
// another size or geotransform than the elevation grid's stops the run.
void load_stream_raster(const std::string& name, const std::string& dem, const GridHeader& header,
                        BasinGrids& grids, const Tuning& tuning, std::FILE* log);

// The files the stream raster is made of; none where it cannot be opened,
// which its reading reports in its turn.
std::vector<std::string> stream_raster_files(const std::string& name);

}  // namespace sinkmark
