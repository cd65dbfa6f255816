// Fuzzes the elevation grid reader with the input as the whole grid file.
#include <cmath>
#include <new>

#include "fuzz_support.hpp"

using namespace sinkmark_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dem = private_dir() + "/dem.asc";
  write_file(dem, as_text(data, size));
  try {
    sinkmark::GridHeader header;
    const sinkmark::BasinGrids grids = sinkmark::read_elevation_grid(dem, header, null_log());
    if (grids.ncols != static_cast<std::size_t>(header.ncols) ||
        grids.nrows != static_cast<std::size_t>(header.nrows)) {
      finding("the layers are not sized by the header");
    }
    // The no-data marker never survives, and no value that is not a number gets in.
    for (std::size_t cell = 0; cell < grids.cell_count(); ++cell) {
      if (grids.elev[cell] == -9999.0f) finding("a no-data marker was kept");
      if (!std::isfinite(grids.elev[cell])) finding("an elevation that is not a finite number");
    }
  } catch (const sinkmark::Stop& stop) {
    expect_failure_status(stop);
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
