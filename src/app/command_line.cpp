// The command line: options, then six positional arguments; or --help, or --version.
#include "app/command_line.hpp"

#include <string_view>

#include "output/sinks_format.hpp"
#include "support/messages.hpp"
#include "version.hpp"

namespace sinkmark {

namespace {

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
    "  --sinks FILE     also write each segment's sink as a point: FILE.csv, .gpkg,\n"
    "                   .geojson, .fgb or .shp\n"
    "\n"
    "Writes <road map out>, the road map in fixed columns with the record at each\n"
    "segment's sink tagged SINK, and raster.dat in the working directory, the\n"
    "feature class of every cell (0 none, 2 stream, 3 road, 4 sink off channel,\n"
    "5 sink on channel). Progress and data notices go to standard error.\n"
    "\n"
    "Exit status: 0 complete run, 1 stopped on an error, 2 wrong command line.\n";

constexpr int ARGUMENTS = 6;
constexpr std::string_view SINKS_OPTION = "--sinks";

// A wrong command line: the problem on its own line, then the usage.
[[noreturn]] void usage_error(const std::string& problem) {
  throw Stop("sinkmark: " + problem + "\n" + USAGE, Channel::standard_error, EXIT_USAGE);
}

void set_sinks_file(RunArgs& args, std::string_view name) {
  if (!args.sinkfile.empty()) usage_error("option \"--sinks\" given more than once");
  if (name.empty()) usage_error("option \"--sinks\" needs a file name");
  if (!sinks_format(name)) {
    usage_error(std::string(name) + ": the sinks file needs the extension " + SINKS_EXTENSIONS);
  }
  args.sinkfile = name;
}

// Takes the options before the positional arguments; returns the index of the first of those.
int take_options(int argc, const char* const* argv, RunArgs& args) {
  int next = 1;
  while (next < argc) {
    const std::string_view arg = argv[next];
    if (!arg.starts_with("--")) break;
    ++next;
    if (arg == "--") break;
    if (arg == SINKS_OPTION) {
      if (next == argc) usage_error("option \"--sinks\" needs a file name");
      set_sinks_file(args, argv[next++]);
    } else if (arg.starts_with(SINKS_OPTION) && arg[SINKS_OPTION.size()] == '=') {
      set_sinks_file(args, arg.substr(SINKS_OPTION.size() + 1));
    } else {
      usage_error("unknown option " + quote_token(arg));
    }
  }
  return next;
}

}  // namespace

RunArgs parse_command_line(int argc, const char* const* argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    throw Stop(std::string(USAGE) + DESCRIPTION, Channel::standard_output, EXIT_COMPLETE);
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    throw Stop(std::string("sinkmark ") + VERSION + "\n", Channel::standard_output, EXIT_COMPLETE);
  }
  RunArgs args;
  const int first = take_options(argc, argv, args);
  if (argc - first != ARGUMENTS) throw Stop(USAGE, Channel::standard_error, EXIT_USAGE);
  const char* const* positional = argv + first;
  args.dem = positional[0];
  args.streammap = positional[1];
  args.roadmapin = positional[2];
  args.roadmapout = positional[3];
  args.streamheader = parse_count(positional[4]);
  args.roadheader = parse_count(positional[5]);
  return args;
}

}  // namespace sinkmark
