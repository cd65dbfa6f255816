// The sink choice: one sink cell per road segment.
#pragma once

#include <cstdio>

#include "model/basin.hpp"

namespace sinkmark {

// Chooses the sink cell of every segment of the table, which holds the id of
// every road entry.
SinkTallies locate_sinks(BasinGrids& grids, SegmentTable& segments, std::FILE* log,
                         unsigned threads = 1);

}  // namespace sinkmark
