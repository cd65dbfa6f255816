// The one symbol that GDAL's module exports, and what the tool and the module
// agree on to find each other.
#pragma once

#include "gdal/gdal_module.hpp"

namespace sinkmark {

// Gives the module when it was built from the same sources as the caller,
// whose build is given; null otherwise, as the two share C++ types.
using GdalModuleEntry = const GdalModule* (*)(const char* build);

inline constexpr const char* GDAL_MODULE_ENTRY_SYMBOL = "sinkmark_gdal_module";
// The module's file, and the folder it is installed in, absolute and relative
// to the program's, as the build sets them.
inline constexpr const char* GDAL_MODULE_FILE = SINKMARK_GDAL_MODULE_FILE;
inline constexpr const char* GDAL_MODULE_INSTALLED_FOLDER = SINKMARK_GDAL_MODULE_FOLDER;
inline constexpr const char* GDAL_MODULE_FROM_PROGRAM = SINKMARK_GDAL_MODULE_FROM_PROGRAM;
// The build that the tool and its module must share: the version, the
// compiler and the interface's revision.
inline constexpr const char* GDAL_MODULE_BUILD = SINKMARK_GDAL_MODULE_BUILD;

}  // namespace sinkmark

extern "C" __attribute__((visibility("default"))) const sinkmark::GdalModule* sinkmark_gdal_module(
    const char* build);
