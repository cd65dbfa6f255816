// What each input is, decided once at the start of a run: a text file, read
// by the tool's own readers, or a raster that GDAL reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "input/byte_source.hpp"

namespace sinkmark {

enum class InputKind { text, raster };

// The kinds of the two inputs that may be rasters.
struct InputKinds {
  InputKind grid = InputKind::text;
  InputKind streams = InputKind::text;
};

// The files that the raster inputs are made of (a raster's sidecars, a VRT's
// sources), each of them an input that no output may replace.
struct RasterInputFiles {
  std::vector<std::string> grid;
  std::vector<std::string> streams;
};

// Whether the first bytes of a grid are a text grid's: a first header item
// of a keyword and a number. Nothing else is a text grid for sure.
bool begins_as_text_grid(std::string_view head);
// Whether the first bytes of a stream map are plainly not a text map: they
// hold control bytes, as a binary raster's do, or begin with markup, as a
// VRT does.
bool plainly_not_text_map(std::string_view head);

// The elevation grid is text when it begins as a text grid, and the stream
// map unless it is plainly not a text map; only then, and only for a regular
// file on disk, is GDAL asked whether it reads the file as a raster, loading
// its module. Anything else is text (a pipe, bytes in memory, a file that
// cannot be opened), and its reader reports what is wrong with it.
InputKinds classify_inputs(const SourceOpener& opener, const std::string& dem,
                           const std::string& streammap);

}  // namespace sinkmark
