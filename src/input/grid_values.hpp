// The values of the elevation grid, read and checked by every thread of the run.
#pragma once

#include "input/text_reader.hpp"
#include "model/basin.hpp"
#include "support/tuning.hpp"

namespace sinkmark {

// Reads the value of every cell after the header, checks each one, and gives
// each road entry its cell's value. The first bad value in file order stops the
// run, whatever the number of threads; text after the last cell is not read.
// A regular file whose size or modification time changed meanwhile stops the
// run, whatever its values gave.
void read_grid_values(TextReader& reader, BasinGrids& grids, const Tuning& tuning);

}  // namespace sinkmark
