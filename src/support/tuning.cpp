// The threads and chunk size of a run, from the environment.
#include "support/tuning.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/messages.hpp"

namespace sinkmark {

namespace {

constexpr unsigned MOST_THREADS = 1024;

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

// A setting of the environment: an integer from 1 to most, or a usage stop.
std::size_t setting(const char* variable, std::size_t most) {
  const char* text = std::getenv(variable);
  std::int32_t value = 0;
  if (parse_integer(text, value) != NumberStatus::ok || value < 1 ||
      static_cast<std::size_t>(value) > most) {
    throw setting_failure(variable, most, text);
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

Tuning tuning_from_environment() {
  Tuning tuning;
  tuning.threads = std::getenv("SINKMARK_THREADS") != nullptr
                       ? static_cast<unsigned>(setting("SINKMARK_THREADS", MOST_THREADS))
                       : usable_processors();
  if (std::getenv("SINKMARK_CHUNK_BYTES") != nullptr) {
    tuning.chunk = setting("SINKMARK_CHUNK_BYTES", CHUNK_BYTES);
  }
  return tuning;
}

}  // namespace sinkmark
