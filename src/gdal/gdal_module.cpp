// Loading GDAL's module: found beside the tool (its build folder) or in the
// library folder it is installed with, and checked to be of this build.
#include "gdal/gdal_module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <utility>

#include "gdal/gdal_module_entry.hpp"
#include "support/messages.hpp"

namespace sinkmark {

namespace {

namespace fs = std::filesystem;

std::string& module_path_given() {
  static std::string path;
  return path;
}

const GdalModule*& linked_module() {
  static const GdalModule* module = nullptr;
  return module;
}

// The folder of the running program, or none where the system does not say.
std::optional<fs::path> program_folder() {
  std::array<char, 4096> target{};
  const ssize_t length = readlink("/proc/self/exe", target.data(), target.size() - 1);
  if (length <= 0) return std::nullopt;
  return fs::path(std::string(target.data(), static_cast<std::size_t>(length))).parent_path();
}

// Where the module is looked for: beside the program, then in the folder it
// is installed in, found from the program's own.
std::vector<fs::path> module_candidates() {
  if (!module_path_given().empty()) return {module_path_given()};
  const std::optional<fs::path> folder = program_folder();
  if (!folder) return {fs::path(GDAL_MODULE_INSTALLED_FOLDER) / GDAL_MODULE_FILE};
  return {*folder / GDAL_MODULE_FILE,
          (*folder / GDAL_MODULE_FROM_PROGRAM / GDAL_MODULE_FILE).lexically_normal()};
}

const GdalModule& load_module() {
  if (linked_module() != nullptr) return *linked_module();
  const std::vector<fs::path> candidates = module_candidates();
  for (const fs::path& candidate : candidates) {
    if (access(candidate.c_str(), F_OK) != 0) continue;
    // The module stays loaded until the process ends: its objects outlive every phase.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      throw gdal_module_not_loaded(candidate.string(), reason != nullptr ? reason : "");
    }
    const auto entry = reinterpret_cast<GdalModuleEntry>(dlsym(handle, GDAL_MODULE_ENTRY_SYMBOL));
    const GdalModule* module = entry != nullptr ? entry(GDAL_MODULE_BUILD) : nullptr;
    if (module == nullptr) {
      throw gdal_module_not_loaded(candidate.string(), GDAL_MODULE_OF_ANOTHER_BUILD);
    }
    return *module;
  }
  throw gdal_module_not_loaded(candidates.back().string(), GDAL_MODULE_MISSING);
}

}  // namespace

const GdalModule& gdal_module() {
  static const GdalModule& module = load_module();
  return module;
}

void load_gdal_module_from(std::string path) {
  module_path_given() = std::move(path);
}

void use_linked_gdal_module(const GdalModule& module) {
  linked_module() = &module;
}

}  // namespace sinkmark
