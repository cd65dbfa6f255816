// sinkmark: marks the sink cell of every road segment of a gridded basin.
#include <cstdio>
#include <new>

#include "messages.hpp"
#include "phases.hpp"

int main(int argc, char** argv) {
  using namespace sinkmark;
  try {
    const RunArgs args = parse_command_line(argc, argv);
    const FileOpener files;
    const Inputs inputs{files, tuning_from_environment()};
    run_phases(args, inputs, stderr);
    return EXIT_COMPLETE;
  } catch (const Stop& stop) {
    std::fputs(stop.what(), stop.channel == Channel::standard_output ? stdout : stderr);
    return stop.status;
  } catch (const std::bad_alloc&) {
    std::fputs(allocation_failure().what(), stdout);
    return EXIT_STOPPED;
  }
}
