// The elevation grid from a text grid or from band 1 of a raster. A raster's
// value is held as the nearest 32-bit real, as a text grid's is; the band's
// no-data value and NaN are held as the no-data marker.
#include "input/elevation_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "input/grid_header.hpp"
#include "input/grid_values.hpp"
#include "support/file_identity.hpp"
#include "support/messages.hpp"
#include "support/progress.hpp"

namespace sinkmark {

namespace {

// Halfway between the largest 32-bit real and the next power of two: a value
// of that size or more has no nearest 32-bit real.
constexpr double BEYOND_FLOAT = 0x1.ffffffp127;

// The 32-bit real that a raster value is held as, or why it cannot be held.
class RasterValueRule {
 public:
  bool holds(double value) const { return std::isnan(value) || std::fabs(value) < BEYOND_FLOAT; }
  float held(double value) const {
    if (std::isnan(value)) return NODATA_MARKER;
    if (std::fabs(value) > std::numeric_limits<float>::max()) {
      return static_cast<float>(std::copysign(std::numeric_limits<float>::max(), value));
    }
    return static_cast<float>(value);
  }
  // The stop of a value that holds() refuses: an infinity is no number, and
  // a larger finite value lies beyond the 32-bit range.
  Stop refusal(const std::string& name, std::uint64_t cell, std::uint64_t ncols,
               double value) const {
    const bool infinite = std::isinf(value);
    const std::string text = infinite ? (value < 0 ? "-inf" : "inf") : shortest_real(value);
    return data_failure(name, elevation_problem(cell, ncols, text,
                                                infinite ? NumberStatus::not_a_number
                                                         : NumberStatus::out_of_range));
  }
};

// Checks every value of the window and gives the road entries of its cells
// their values; the window's first bad value is its problem.
void use_window(const RasterFile& raster, const RasterValueRule& rule, BasinGrids& grids,
                const RasterWindow& window, const std::vector<double>& values,
                FirstProblem& problems) {
  for (int row = 0; row < window.height; ++row) {
    const double* row_values = values.data() + static_cast<std::size_t>(row) * window.width;
    const std::uint64_t first = raster_cell(grids.ncols, window.y + row, window.x);
    const double* bad = std::find_if_not(row_values, row_values + window.width,
                                         [&](double value) { return rule.holds(value); });
    if (bad != row_values + window.width) {
      const std::uint64_t cell = first + static_cast<std::uint64_t>(bad - row_values);
      problems.offer(cell,
                     std::make_exception_ptr(rule.refusal(raster.name(), cell, grids.ncols, *bad)));
      return;
    }
    const std::uint64_t last = first + static_cast<std::uint64_t>(window.width);
    auto road = std::lower_bound(
        grids.roads.begin(), grids.roads.end(), first,
        [](const RoadEntry& entry, std::uint64_t cell) { return entry.cell < cell; });
    for (; road != grids.roads.end() && road->cell < last; ++road) {
      road->elev = rule.held(row_values[road->cell - first]);
    }
  }
}

void read_raster_values(const RasterFile& raster, BasinGrids& grids, const Tuning& tuning) {
  const RasterValueRule rule;
  read_raster_windows(
      raster, tuning.threads,
      [&](const RasterWindow& window, const std::vector<double>& values, FirstProblem& problems) {
        use_window(raster, rule, grids, window, values, problems);
        ProgressLine::of_run().advance(values.size());
      });
}

}  // namespace

ElevationGrid find_elevation_grid(const std::string& dem, InputKind kind) {
  ElevationGrid grid;
  grid.is_raster = kind == InputKind::raster;
  if (!grid.is_raster) return grid;
  try {
    grid.raster = gdal_module().open_raster(dem);
  } catch (const Stop&) {
    grid.open_failure = std::current_exception();
  }
  return grid;
}

void read_elevation_header(ElevationGrid& grid, const Inputs& inputs, const std::string& dem,
                           GridHeader& header, std::FILE* log, GeoreferencedOutputs georeferenced) {
  if (!grid.is_raster) {
    grid.text.emplace(read_grid_header(inputs, dem, header, log, georeferenced));
    return;
  }
  write_text(log, ELEVATION_BANNER);
  if (grid.open_failure) std::rethrow_exception(grid.open_failure);
  header = grid.raster->header();
}

void read_elevation_values(ElevationGrid& grid, BasinGrids& grids, const Tuning& tuning) {
  const ProgressPhase shown(grid.text ? grid.text->name() : grid.raster->name(), grids.cell_count(),
                            CELLS_READ);
  if (grid.text) {
    // The text's reading counts the cells as their values are placed.
    read_grid_values(*grid.text, grids, tuning);
  } else {
    read_raster_values(*grid.raster, grids, tuning);
  }
}

std::vector<std::string> elevation_grid_files(const ElevationGrid& grid) {
  return grid.raster ? grid.raster->files() : std::vector<std::string>();
}

GridProjection read_elevation_projection(const ElevationGrid& grid, const std::string& dem) {
  if (!grid.is_raster) return read_grid_projection(dem);
  GridProjection projection;
  if (!grid.raster) return projection;
  // raster.prj holds ESRI WKT, as .prj files do, or WKT 2 where ESRI WKT
  // cannot express the system; the other outputs take WKT 2, which keeps
  // what ESRI WKT drops, the authority codes among it.
  projection.wkt = grid.raster->coordinate_system("WKT2_2019");
  projection.text = grid.raster->coordinate_system("WKT1_ESRI");
  if (!projection.text) projection.text = projection.wkt;
  if (!projection.text) return projection;
  // raster.prj that is one of the raster's own files is left as it is.
  const std::vector<std::string> files = grid.raster->files();
  projection.writes_raster_projection = std::none_of(
      files.begin(), files.end(),
      [](const std::string& file) { return names_same_file(RASTER_PROJECTION_NAME, file); });
  return projection;
}

}  // namespace sinkmark
