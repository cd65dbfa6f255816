// The command line: what it asks for, the arguments of a run, and the usage
// error of a wrong one.
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/messages.hpp"

namespace sinkmark {
namespace {

// Feeds parse_command_line a table of argument lists and compares what comes back with what each
// row expects. A row leads either to a returned request or to a thrown Stop, and its problem field
// says which. with_six wraps the six valid arguments of SIX in extra words, and the single test at
// the end walks the whole table. Fields a row leaves out keep their defaults, so a row states just
// what sets it apart from a plain run.
struct CommandLineCase {
  const char* name;
  std::vector<const char*> words;
  // Usage error rows leave this at run, and it is not compared for them because the parser throws
  // first.
  Request request = Request::run;
  // For a run: the sinks file and the elevation grid's name.
  std::string sinkfile = "";
  // The default is the first word of SIX. A row sets it when its own words put something else
  // first, as the one with "--help" after "--" does.
  std::string dem = "dem.asc";
  // For a usage error: the problem line before the usage line, or "" for the usage line alone.
  std::string problem = "-";
};

// Must stay above CASES: with_six reads it while CASES is initialised, and that happens in order
// of definition. The test also expects "o.txt" and 1 from every run row, so those words cannot
// change here alone.
const std::vector<const char*> SIX = {"dem.asc", "s.txt", "r.txt", "o.txt", "1", "1"};

// Puts words around the six arguments: with_six({"--sinks", "p.csv"}) gives eight words with the
// option first, and with_six({}, {"extra"}) gives seven with the surplus one last.
std::vector<const char*> with_six(std::vector<const char*> before,
                                  std::vector<const char*> after = {}) {
  before.insert(before.end(), SIX.begin(), SIX.end());
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

// Designated initialisers must follow the order of the struct's fields. Several rows fix which
// rule wins: "--version" is honoured even beside an unknown option, "--help" counts after the six
// arguments although "--sinks" there is an error, and after "--" a word such as "--x" is a plain
// argument, so that row has seven arguments and gets the usage line alone. A limit option takes
// the next word as its value whatever it is, hence the complaint about "dem.asc".
const std::vector<CommandLineCase> CASES = {
    {.name = "six arguments", .words = with_six({})},
    {.name = "sinks file", .words = with_six({"--sinks", "p.csv"}), .sinkfile = "p.csv"},
    {.name = "sinks file after =", .words = with_six({"--sinks=p.GPKG"}), .sinkfile = "p.GPKG"},
    {.name = "shapefile in upper case",
     .words = with_six({"--sinks", "d/P.SHP"}),
     .sinkfile = "d/P.SHP"},
    {.name = "table in mixed case", .words = with_six({"--sinks=p.Csv"}), .sinkfile = "p.Csv"},
    {.name = "shapefile in mixed case",
     .words = with_six({"--sinks", "p.Shp"}),
     .problem = "sinkmark: p.Shp: GDAL opens a shapefile by the extension .shp or .SHP only, so "
                "the extension must be all in one case\n"},
    {.name = "sinks file that is only an extension",
     .words = with_six({"--sinks", ".csv"}),
     .problem = "sinkmark: .csv: the sinks file needs a name before its extension\n"},
    {.name = "sinks file in a directory that is only an extension",
     .words = with_six({"--sinks", "out/.GPKG"}),
     .problem = "sinkmark: out/.GPKG: the sinks file needs a name before its extension\n"},
    {.name = "help alone", .words = {"--help"}, .request = Request::help},
    {.name = "help after the arguments",
     .words = with_six({}, {"--help"}),
     .request = Request::help},
    {.name = "version among wrong words",
     .words = {"x", "--bogus", "--version"},
     .request = Request::version},
    {.name = "the first of version and help",
     .words = {"--version", "--help"},
     .request = Request::version},
    {.name = "help after -- is an argument",
     .words = {"--", "--help", "s.txt", "r.txt", "o.txt", "1", "1"},
     .dem = "--help"},
    {.name = "sinks as the last word",
     .words = {"--sinks"},
     .problem = "sinkmark: option \"--sinks\" needs a file name\n"},
    {.name = "sinks option after the arguments",
     .words = with_six({}, {"--sinks", "p.csv"}),
     .problem = "sinkmark: option \"--sinks\" after an argument: options come first, before the "
                "six arguments\n"},
    {.name = "option between the arguments",
     .words = {"dem.asc", "--sinks=p.csv", "s.txt", "r.txt", "o.txt", "1", "1"},
     .problem = "sinkmark: option \"--sinks=p.csv\" after an argument: options come first, "
                "before the six arguments\n"},
    {.name = "sinks file of another format",
     .words = with_six({"--sinks", "sinks.kml"}),
     .problem = "sinkmark: sinks.kml: the sinks file needs the extension .csv, .gpkg, .geojson, "
                ".fgb or .shp\n"},
    {.name = "sinks option given twice",
     .words = with_six({"--sinks=a.csv", "--sinks=b.gpkg"}),
     .problem = "sinkmark: option \"--sinks\" given more than once\n"},
    {.name = "GeoTIFF raster of another format",
     .words = with_six({"--raster", "classes.png"}),
     .problem = "sinkmark: classes.png: the GeoTIFF raster needs the extension .tif or .tiff\n"},
    {.name = "GeoTIFF raster named by its extension alone",
     .words = with_six({"--raster", "out/.TIF"}),
     .problem = "sinkmark: out/.TIF: the GeoTIFF raster needs a name before its extension\n"},
    {.name = "raster option given twice",
     .words = with_six({"--raster=a.tif", "--raster=b.TIFF"}),
     .problem = "sinkmark: option \"--raster\" given more than once\n"},
    {.name = "limit option without a whole number in range",
     .words = with_six({"--max-segment-id", "0"}),
     .problem = "sinkmark: option \"--max-segment-id\" needs a whole number from 1 to "
                "2147483646, found \"0\"\n"},
    {.name = "limit option beyond its largest value",
     .words = with_six({"--max-roads-per-cell=65536"}),
     .problem = "sinkmark: option \"--max-roads-per-cell\" needs a whole number from 1 to "
                "65535, found \"65536\"\n"},
    {.name = "limit option run into a value without =",
     .words = with_six({"--max-segment-idx5"}),
     .problem = "sinkmark: unknown option \"--max-segment-idx5\"\n"},
    {.name = "limit option as the last word",
     .words = {"--max-segment-id"},
     .problem = "sinkmark: option \"--max-segment-id\" needs a value\n"},
    {.name = "limit option followed by the arguments",
     .words = with_six({"--max-roads-per-cell"}),
     .problem = "sinkmark: option \"--max-roads-per-cell\" needs a whole number from 1 to "
                "65535, found \"dem.asc\"\n"},
    {.name = "seven arguments", .words = with_six({}, {"extra"}), .problem = ""},
    {.name = "seven arguments after --", .words = with_six({"--"}, {"--x"}), .problem = ""},
    {.name = "five arguments", .words = {"a", "b", "c", "d", "1"}, .problem = ""},
};

// The checks are EXPECT rather than ASSERT, so one failing row does not keep the later ones from
// running.
TEST(ParseCommandLine, TellsWhatTheWordsAskForOrStopsAsAUsageError) {
  for (const CommandLineCase& row : CASES) {
    SCOPED_TRACE(row.name);
    // The parser expects the program's name first, as main receives it. No null pointer follows
    // the last word here, so the parser has to go by the count.
    std::vector<const char*> argv = {"sinkmark"};
    argv.insert(argv.end(), row.words.begin(), row.words.end());
    try {
      const CommandLine command = parse_command_line(static_cast<int>(argv.size()), argv.data());
      // Reached only when the parser returned. A row that names a problem, even the empty one,
      // fails here because its text is not "-".
      EXPECT_EQ(row.problem, "-");
      EXPECT_EQ(command.request, row.request);
      // Help and version rows may hold no arguments at all, so there is nothing further to
      // compare.
      if (command.request != Request::run) continue;
      EXPECT_EQ(command.args.dem, row.dem);
      EXPECT_EQ(command.args.roadmapout, "o.txt");
      EXPECT_EQ(command.args.roadheader, 1);
      EXPECT_EQ(command.args.sinkfile, row.sinkfile);
    } catch (const Stop& stop) {
      // A stop in a row that expected none fails here as well, since its "-" would have to stand
      // before the usage line.
      EXPECT_EQ(stop.what(), row.problem + std::string(USAGE));
      EXPECT_EQ(stop.channel, Channel::standard_error);
      EXPECT_EQ(stop.status, EXIT_USAGE);
    }
  }
}

}  // namespace
}  // namespace sinkmark
