// A raster read through GDAL: identified by its content, its geotransform
// turned into a grid header, and band 1 read window by window.
#include "gdal/raster_dataset.hpp"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "gdal/gdal_library.hpp"
#include "gdal/quiet_gdal.hpp"
#include "support/messages.hpp"

namespace sinkmark {

namespace {

// GDAL's drivers of text grids, which the tool's own reader takes instead; and
// of XYZ text, which a stream map may look like.
constexpr std::array<const char*, 3> TEXT_DRIVERS = {"AAIGrid", "GRASSASCIIGrid", "XYZ"};

// Every raster driver but the text ones, as GDAL's list of allowed drivers.
const CPLStringList& raster_drivers() {
  static const CPLStringList drivers = [] {
    CPLStringList names;
    GDALDriverManager* manager = GetGDALDriverManager();
    for (int i = 0; i < manager->GetDriverCount(); ++i) {
      GDALDriver* driver = manager->GetDriver(i);
      if (driver->GetMetadataItem(GDAL_DCAP_RASTER) == nullptr) continue;
      const std::string name = driver->GetDescription();
      if (std::find(TEXT_DRIVERS.begin(), TEXT_DRIVERS.end(), name) != TEXT_DRIVERS.end()) continue;
      names.AddString(name.c_str());
    }
    return names;
  }();
  return drivers;
}

// Blocks of at most this many cells are read whole; a raster of larger blocks
// (a whole image in one) is read by bands of rows of about this many cells,
// so that each thread holds little whatever the raster.
constexpr std::int64_t WINDOW_CELLS = std::int64_t{1} << 18;

// A geotransform's six terms, for messages.
std::string geotransform_text(const std::array<double, 6>& terms) {
  std::string text;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) text += ", ";
    text += shortest_real(terms[i]);
  }
  return text;
}

// Whether the cells' width and height agree, as GDAL's text grid writer takes
// them to: within a ten-millionth of the width.
bool square_cells(double width, double height) {
  constexpr double TOLERANCE = 1e-7;
  return std::fabs(width - height) <= TOLERANCE * std::fabs(width);
}

// The names of the world files that GIS programs put beside a raster:
// NAME.wld, the extension's first and last letters and a w (dem.tfw), and
// the extension and a w (dem.tifw).
std::vector<std::string> world_file_names(const std::string& name) {
  const std::string::size_type dot = name.find_last_of('.');
  const std::string::size_type slash = name.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  const std::string base = name.substr(0, dot);
  const std::string extension = name.substr(dot + 1);
  std::vector<std::string> names = {base + ".wld", name + "w"};
  if (extension.size() >= 2) {
    names.push_back(base + "." + extension.front() + extension.back() + "w");
  }
  return names;
}

}  // namespace

bool gdal_reads_raster(const std::string& name) {
  use_gdal();
  return GDALIdentifyDriverEx(name.c_str(), GDAL_OF_RASTER, raster_drivers().List(), nullptr) !=
         nullptr;
}

RasterDataset::RasterDataset(const std::string& name) : name_(name) {
  use_gdal();
  const QuietGdal quiet;
  dataset_.reset(GDALDataset::Open(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                   raster_drivers().List(), nullptr, nullptr));
  if (!dataset_) {
    const std::string reason = QuietGdal::last_error();
    // GDAL says nothing of a GeoPackage or another file that holds only vector layers.
    const bool vector = reason == GDAL_GIVES_NO_REASON &&
                        GDALDatasetUniquePtr(GDALDataset::Open(
                            name.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY)) != nullptr;
    throw raster_open_failure(name, vector ? RASTER_ONLY_VECTOR_LAYERS : reason);
  }
  if (dataset_->GetRasterCount() < 1) throw raster_without_band(name);
  band_ = dataset_->GetRasterBand(1);
  if (GDALDataTypeIsComplex(band_->GetRasterDataType())) {
    throw raster_of_complex_values(name);
  }
  nodata_ = stored_nodata();
  int has_scale = 0;
  int has_offset = 0;
  const double scale = band_->GetScale(&has_scale);
  const double offset = band_->GetOffset(&has_offset);
  if (has_scale) scale_ = scale;
  if (has_offset) offset_ = offset;
}

void RasterDataset::apply_band_meaning(std::vector<double>& values) const {
  const bool scaled = scale_ != 1 || offset_ != 0;
  if (!nodata_ && !scaled) return;
  for (double& value : values) {
    if (nodata_ && value == *nodata_) {
      value = std::numeric_limits<double>::quiet_NaN();
    } else if (scaled) {
      value = value * scale_ + offset_;
    }
  }
}

std::int32_t RasterDataset::ncols() const {
  return dataset_->GetRasterXSize();
}

std::int32_t RasterDataset::nrows() const {
  return dataset_->GetRasterYSize();
}

GridHeader RasterDataset::header() const {
  GridHeader header;
  header.ncols = ncols();
  header.nrows = nrows();
  header.NODATA_value = NODATA_MARKER;
  header.origin = GridOrigin::corner;
  std::array<double, 6> terms{};
  if (dataset_->GetGeoTransform(terms.data()) != CE_None) {
    header.cellsize = 1;
    return header;
  }
  if (terms[2] != 0 || terms[4] != 0) {
    throw raster_rotated(name_, geotransform_text(terms));
  }
  if (!(terms[1] > 0) || !(terms[5] < 0)) {
    throw raster_not_north_up(name_, geotransform_text(terms));
  }
  if (!square_cells(terms[1], -terms[5])) {
    throw raster_cells_not_square(name_, shortest_real(terms[1]), shortest_real(-terms[5]));
  }
  header.xllcorner = terms[0];
  header.yllcorner = terms[3] + terms[5] * header.nrows;
  header.cellsize = terms[1];
  return header;
}

std::optional<double> RasterDataset::stored_nodata() const {
  int has = 0;
  double value = 0;
  switch (band_->GetRasterDataType()) {
    case GDT_Int64:
      value = static_cast<double>(band_->GetNoDataValueAsInt64(&has));
      break;
    case GDT_UInt64:
      value = static_cast<double>(band_->GetNoDataValueAsUInt64(&has));
      break;
    default:
      value = band_->GetNoDataValue(&has);
  }
  if (!has) return std::nullopt;
  return value;
}

std::optional<std::string> RasterDataset::coordinate_system(const char* format) const {
  const OGRSpatialReference* system = dataset_->GetSpatialRef();
  if (system == nullptr || system->IsEmpty()) return std::nullopt;
  const std::string format_option = std::string("FORMAT=") + format;
  const char* const options[] = {format_option.c_str(), nullptr};
  const QuietGdal quiet;
  char* wkt = nullptr;
  const bool exported =
      system->exportToWkt(&wkt, options) == OGRERR_NONE && wkt != nullptr && *wkt != '\0';
  std::optional<std::string> text;
  if (exported) text = wkt;
  CPLFree(wkt);
  return text;
}

std::vector<std::string> RasterDataset::files() const {
  std::vector<std::string> names;
  char** list = dataset_->GetFileList();
  for (char** name = list; name != nullptr && *name != nullptr; ++name) names.emplace_back(*name);
  CSLDestroy(list);
  // GDAL lists a world file only where it took the georeferencing from it.
  for (const std::string& world : world_file_names(name_)) {
    VSIStatBufL status;
    if (VSIStatL(world.c_str(), &status) == 0) names.push_back(world);
  }
  return names;
}

RasterDataset::Blocks RasterDataset::blocks() const {
  Blocks blocks;
  band_->GetBlockSize(&blocks.width, &blocks.height);
  blocks.whole = blocks.width >= 1 && blocks.height >= 1 &&
                 static_cast<std::int64_t>(blocks.width) * blocks.height <= WINDOW_CELLS;
  if (!blocks.whole) {
    blocks.width = std::max(ncols(), 1);
    blocks.height = static_cast<int>(
        std::clamp<std::int64_t>(WINDOW_CELLS / blocks.width, 1, std::max(nrows(), 1)));
  }
  return blocks;
}

std::vector<RasterWindow> RasterDataset::windows() const {
  const Blocks size = blocks();
  const int width = ncols();
  const int height = nrows();
  std::vector<RasterWindow> windows;
  for (int y = 0; y < height; y += size.height) {
    for (int x = 0; x < width; x += size.width) {
      windows.push_back({x, y, std::min(size.width, width - x), std::min(size.height, height - y)});
    }
  }
  return windows;
}

void RasterDataset::read(const RasterWindow& window, std::vector<double>& values,
                         std::vector<std::byte>& block) const {
  values.resize(static_cast<std::size_t>(window.width) * static_cast<std::size_t>(window.height));
  const QuietGdal quiet;
  if (!read_block(window, values, block) &&
      band_->RasterIO(GF_Read, window.x, window.y, window.width, window.height, values.data(),
                      window.width, window.height, GDT_Float64, 0, 0, nullptr) != CE_None) {
    throw raster_read_failure(name_, window.y, window.y + window.height - 1,
                              QuietGdal::last_error());
  }
  apply_band_meaning(values);
}

// A window that is one of the band's blocks is read straight from the file,
// past GDAL's block cache, and its values converted row by row; false when
// the window is not a block or the read failed.
bool RasterDataset::read_block(const RasterWindow& window, std::vector<double>& values,
                               std::vector<std::byte>& block) const {
  const Blocks size = blocks();
  if (!size.whole || window.x % size.width != 0 || window.y % size.height != 0) return false;
  const GDALDataType type = band_->GetRasterDataType();
  const int value_bytes = GDALGetDataTypeSizeBytes(type);
  const std::size_t row_bytes = static_cast<std::size_t>(size.width) * value_bytes;
  block.resize(row_bytes * static_cast<std::size_t>(size.height));
  if (band_->ReadBlock(window.x / size.width, window.y / size.height, block.data()) != CE_None) {
    return false;
  }
  for (int row = 0; row < window.height; ++row) {
    GDALCopyWords(block.data() + row_bytes * static_cast<std::size_t>(row), type, value_bytes,
                  values.data() + static_cast<std::size_t>(row) * window.width, GDT_Float64,
                  sizeof(double), window.width);
  }
  return true;
}

}  // namespace sinkmark
