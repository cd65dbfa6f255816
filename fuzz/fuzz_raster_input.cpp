// Fuzzes the reading of rasters through GDAL: the input's bytes, held in
// GDAL's memory file system, are read as an elevation grid and as a stream
// raster on that grid, so that our handling of what GDAL gives for any file
// (sizes, geotransforms, no-data values, scales, block shapes, failed reads)
// meets random inputs. A stop is a normal outcome; a crash, a leak or
// undefined behaviour is a finding.
//
// Input layout: one byte whose lowest bit picks two threads over one, then
// the raster file.
#include <cpl_vsi.h>

#include <cstdio>

#include "fuzz_support.hpp"
#include "gdal/gdal_module_entry.hpp"
#include "input/elevation_grid.hpp"
#include "input/stream_raster.hpp"

namespace {

constexpr const char* RASTER = "/vsimem/fuzz_raster_input";
// Larger rasters take long to read and say nothing new.
constexpr std::uint64_t MOST_CELLS = std::uint64_t{1} << 16;

// Road cells on every seventh cell, so that values are kept across the grid.
void add_road_cells(sinkmark::BasinGrids& grids) {
  for (std::uint64_t cell = 0; cell < grids.cell_count(); cell += 7) grids.add_road(cell, 1);
}

void read_raster(const sinkmark::Tuning& tuning, std::FILE* log) {
  sinkmark::ElevationGrid grid = sinkmark::find_elevation_grid(RASTER, sinkmark::InputKind::raster);
  if (grid.open_failure || !grid.raster) return;
  const auto cells = static_cast<std::uint64_t>(grid.raster->ncols()) *
                     static_cast<std::uint64_t>(grid.raster->nrows());
  if (cells > MOST_CELLS) return;
  const sinkmark::MemoryOpener opener;
  const sinkmark::Inputs inputs{opener, tuning};
  sinkmark::GridHeader header;
  sinkmark::read_elevation_header(grid, inputs, RASTER, header, log, {});
  sinkmark::BasinGrids grids = sinkmark::make_grids(header);
  add_road_cells(grids);
  sinkmark::read_elevation_values(grid, grids, tuning);
  sinkmark::load_stream_raster(RASTER, RASTER, header, grids, tuning, log);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sinkmark::use_linked_gdal_module(*sinkmark_gdal_module(sinkmark::GDAL_MODULE_BUILD));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static std::FILE* const log = std::fopen("/dev/null", "w");
  const sinkmark::Tuning tuning{(data[0] & 1) != 0 ? 2u : 1u, sinkmark::CHUNK_BYTES};
  VSIFCloseL(VSIFileFromMemBuffer(RASTER, const_cast<GByte*>(data + 1), size - 1, FALSE));
  try {
    read_raster(tuning, log);
  } catch (const sinkmark::Stop&) {
    // A raster that the tool refuses, as it should.
  }
  VSIUnlink(RASTER);
  return 0;
}
