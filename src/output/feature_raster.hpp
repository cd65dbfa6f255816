// The feature class raster, raster.dat.
#pragma once

#include <cstdint>
#include <stop_token>

#include "model/basin.hpp"
#include "output/output_opener.hpp"
#include "support/tuning.hpp"

namespace sinkmark {

// The feature raster's fixed name, in the working directory.
inline constexpr const char* RASTER_NAME = "raster.dat";

// Writes the raster's header and the feature class of every cell, unless
// abandoned is requested first; returns whether it wrote them all. The
// caller commits the output.
bool write_feature_raster(const GridHeader& header, const BasinGrids& grids, Output& output,
                          const Tuning& tuning, std::stop_token abandoned);

}  // namespace sinkmark
