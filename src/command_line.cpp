// The command line: six positional arguments, or --help, or --version.
#include <string_view>

#include "phases.hpp"
#include "version.hpp"

namespace sinkmark {

namespace {

// Reads the command line purely by position into RunArgs. The help and version texts leave by the
// same road as errors, as a thrown Stop, but with standard output and the status of a complete
// run. A wrong number of words throws the usage line to standard error instead.
constexpr const char* USAGE =
    "USAGE:  sinkmark <dem> <stream map> <road map in> <road map out> <stream header> "
    "<road header>\n";

constexpr const char* DESCRIPTION =
    "\n"
    "Chooses one sink cell for every road segment of a gridded basin: at the\n"
    "segment's lowest stream crossing, otherwise at its lowest cell.\n"
    "\n"
    "  <dem>            elevation grid: ASCII grid, six header items, then one value per cell\n"
    "  <stream map>     stream channel cells: column and row per line\n"
    "  <road map in>    road segment cells: column, row, segment id and four reals per line\n"
    "  <road map out>   the tagged road map to write\n"
    "  <stream header>  number of header lines at the top of the stream map\n"
    "  <road header>    number of header lines at the top of the road map, copied to the output\n"
    "\n"
    "Writes <road map out>, the road map in fixed columns with the record at each\n"
    "segment's sink tagged SINK, and raster.dat in the working directory, the\n"
    "feature class of every cell (0 none, 2 stream, 3 road, 4 sink off channel,\n"
    "5 sink on channel). Progress and data notices go to standard error.\n"
    "\n"
    "Exit status: 0 complete run, 1 stopped on an error, 2 wrong command line.\n";

constexpr int ARGUMENTS = 6;

}  // namespace

RunArgs parse_command_line(int argc, const char* const* argv) {
  // The word counts only when it stands alone. Among six arguments "--help" is taken as a file
  // name.
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    // The std::string is needed for the joining, as two character pointers cannot be added.
    throw Stop(std::string(USAGE) + DESCRIPTION, Channel::standard_output, EXIT_COMPLETE);
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    throw Stop(std::string("sinkmark ") + VERSION + "\n", Channel::standard_output, EXIT_COMPLETE);
  }
  // argv[0] is the program's name, so six arguments make argc 7. Past this check argv[1] to
  // argv[6] all exist.
  if (argc != ARGUMENTS + 1) throw Stop(USAGE, Channel::standard_error, EXIT_USAGE);
  RunArgs args;
  args.dem = argv[1];
  args.streammap = argv[2];
  args.roadmapin = argv[3];
  args.roadmapout = argv[4];
  args.streamheader = parse_count(argv[5]);
  args.roadheader = parse_count(argv[6]);
  return args;
}

}  // namespace sinkmark
