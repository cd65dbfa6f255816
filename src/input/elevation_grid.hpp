// The elevation grid, a text grid or a raster that GDAL reads, while it is read.
#pragma once

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/grid_header.hpp"
#include "input/grid_projection.hpp"
#include "input/input_kind.hpp"
#include "input/inputs.hpp"
#include "input/raster_file.hpp"
#include "input/text_reader.hpp"
#include "model/basin.hpp"

namespace sinkmark {

// Either the raster, when the file is one that GDAL reads (or its failure to
// open), or, once the header is read, the text grid's reader, left before its
// first value.
struct ElevationGrid {
  bool is_raster = false;
  std::unique_ptr<RasterFile> raster;
  std::exception_ptr open_failure;
  std::optional<TextReader> text;
};

// Opens the elevation grid when it is a raster, reading no value, so that its
// coordinate system is known before any output is created; a raster that
// cannot be opened stops the run at its header.
ElevationGrid find_elevation_grid(const std::string& dem, InputKind kind);
// The files a raster grid is made of; none for a text grid.
std::vector<std::string> elevation_grid_files(const ElevationGrid& grid);
// The grid's coordinate system: a text grid's projection file, or the raster's own.
GridProjection read_elevation_projection(const ElevationGrid& grid, const std::string& dem);
// Announces the elevation grid and reads its header; a text grid is opened here.
// A raster's cells are always above 0 in size; a text grid's must be where an
// output places them in the grid's coordinates.
void read_elevation_header(ElevationGrid& grid, const Inputs& inputs, const std::string& dem,
                           GridHeader& header, std::FILE* log, GeoreferencedOutputs georeferenced);
// Reads the value of every cell and gives each road entry its cell's value.
// The first bad value in row-major order stops the run, whatever the threads.
void read_elevation_values(ElevationGrid& grid, BasinGrids& grids, const Tuning& tuning);

}  // namespace sinkmark
