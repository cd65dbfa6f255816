// The stream map: the stream channel cells.
#pragma once

#include "input/deferred_report.hpp"
#include "input/input_kind.hpp"
#include "input/inputs.hpp"
#include "model/basin.hpp"
#include "support/run_args.hpp"

namespace sinkmark {

// Flags every listed cell of the stream map as a stream channel, quietly: its
// log lines and any stop are deferred in the report. A stream map that is a
// raster (of that kind) must lie on the elevation grid of the header.
DeferredReport read_stream_map(const Inputs& inputs, const MapFile& streams, InputKind kind,
                               const std::string& dem, const GridHeader& header, BasinGrids& grids);

}  // namespace sinkmark
