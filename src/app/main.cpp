// sinkmark: marks the sink cell of every road segment of a gridded basin.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string_view>

#include "app/command_line.hpp"
#include "app/run.hpp"
#include "output/signal_cleanup.hpp"
#include "support/messages.hpp"
#include "version.hpp"

namespace {

// Writes text for standard output; text that cannot be written (a full disk)
// turns a complete run into a stopped one.
int write_to_standard_output(std::string_view text, int status) {
  using namespace sinkmark;
  write_text(stdout, text);
  if (std::fflush(stdout) == 0) return status;
  write_text(stderr, standard_output_failure(errno));
  return EXIT_STOPPED;
}

// Writes a stop's message to its channel, then its reason to standard error.
int finish(const sinkmark::Stop& stop) {
  using namespace sinkmark;
  int status = stop.status;
  if (stop.channel == Channel::standard_output) {
    status = write_to_standard_output(stop.what(), status);
  } else {
    write_text(stderr, stop.what());
  }
  write_text(stderr, stop.reason);
  return status;
}

// A standard descriptor that the run was started without is taken by /dev/null,
// for reading only, so that no input takes its number: /dev/stdout then leads
// to no input, and writing to it fails.
void hold_standard_descriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDONLY);
  }
}

// The threads share one allocation arena, as each further arena reserves
// 64 MiB of address space, which an address space limit (ulimit -v) counts.
// Blocks from the mmap threshold on are mapped, and unmapped when freed, so
// that the buffers of the threads leave no holes in the arena.
void share_allocation_arena() {
  constexpr int ARENAS = 1;
  constexpr int MAPPED_BLOCK_BYTES = 128 << 10;
  mallopt(M_ARENA_MAX, ARENAS);
  mallopt(M_MMAP_THRESHOLD, MAPPED_BLOCK_BYTES);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sinkmark;
  hold_standard_descriptors();
  share_allocation_arena();
  install_signal_cleanup();
  try {
    const CommandLine command = parse_command_line(argc, argv);
    if (command.request == Request::help) {
      return write_to_standard_output(help_text(), EXIT_COMPLETE);
    }
    if (command.request == Request::version) {
      return write_to_standard_output(version_text(VERSION), EXIT_COMPLETE);
    }
    const FileOpener files;
    const Inputs inputs{files, tuning_from_environment()};
    const FileOutputs outputs;
    run_phases(command.args, inputs, outputs, stderr);
    return EXIT_COMPLETE;
  } catch (const Stop& stop) {
    return finish(stop);
  } catch (const std::bad_alloc&) {
    return finish(allocation_failure());
  }
}
