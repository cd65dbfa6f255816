// GDAL, the library that reads and writes rasters of every format, set up once
// for the run: its drivers, a capped block cache, and no message of its own
// on standard error.
#pragma once

namespace sinkmark {

// Registers GDAL's drivers, caps its block cache and keeps its messages, on
// every thread, GDAL's own included, off standard error, once per process:
// each failure is told in the tool's own message (see QuietGdal).
void use_gdal();

}  // namespace sinkmark
