// sinkmark: marks the sink cell of every road segment of a gridded basin.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/command_line.hpp"
#include "app/run.hpp"
#include "output/signal_cleanup.hpp"
#include "support/messages.hpp"

namespace {

// Writes a stop's text; text for standard output that cannot be written (a
// full disk) turns a complete run into a stopped one.
int finish(const sinkmark::Stop& stop) {
  using namespace sinkmark;
  const bool to_output = stop.channel == Channel::standard_output;
  std::FILE* stream = to_output ? stdout : stderr;
  std::fputs(stop.what(), stream);
  if (to_output && std::fflush(stream) != 0) {
    std::fprintf(stderr, "sinkmark: standard output: cannot write: %s\n", std::strerror(errno));
    return EXIT_STOPPED;
  }
  return stop.status;
}

// A standard descriptor that the run was started without is taken by /dev/null,
// for reading only, so that no input takes its number: /dev/stdout then leads
// to no input, and writing to it fails.
void hold_standard_descriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDONLY);
  }
}

// The threads share two allocation arenas. Each arena takes 64 MiB of address
// space, so with one per thread a run that needs a few dozen MiB would fail
// under an address space limit (ulimit -v) that it fits easily.
void share_allocation_arenas() {
  constexpr int ARENAS = 2;
  mallopt(M_ARENA_MAX, ARENAS);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sinkmark;
  hold_standard_descriptors();
  share_allocation_arenas();
  install_signal_cleanup();
  try {
    const RunArgs args = parse_command_line(argc, argv);
    const FileOpener files;
    const Inputs inputs{files, tuning_from_environment()};
    run_phases(args, inputs, stderr);
    return EXIT_COMPLETE;
  } catch (const Stop& stop) {
    return finish(stop);
  } catch (const std::bad_alloc&) {
    return finish(allocation_failure());
  }
}
