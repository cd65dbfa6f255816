// GDAL's set-up: drivers registered, block cache capped, errors kept quiet.
#include "gdal/gdal_library.hpp"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <mutex>

#include "gdal/quiet_gdal.hpp"

namespace sinkmark {

namespace {

// The block cache of every dataset of the run together, unless GDAL_CACHEMAX
// says otherwise: the readers and writers go by blocks and keep few at once,
// and GDAL's own default, a share of the machine's memory, would let a large
// raster's blocks pile up.
constexpr long long CACHE_BYTES = 32LL << 20;

}  // namespace

void use_gdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    CPLSetErrorHandler(drop_gdal_message);
    // Debug lines are not even made, whatever the environment asks for.
    CPLSetConfigOption("CPL_DEBUG", "OFF");
    GDALAllRegister();
    if (CPLGetConfigOption("GDAL_CACHEMAX", nullptr) == nullptr) GDALSetCacheMax64(CACHE_BYTES);
  });
}

}  // namespace sinkmark
