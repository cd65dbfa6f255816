// The elevation grid's header: its position reals as 64-bit reals and its
// NODATA_value as a 32-bit one, the origin that its keywords name, the stops on
// a header it cannot take whatever the chunks, and the cells that its
// NODATA_value marks.
#include "input/grid_header.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "input/deferred_report.hpp"
#include "input/inputs.hpp"

namespace sinkmark {
namespace {

// Reads a header from memory under the name dem.asc and drops the reader that stands after it, for
// tests that look at the header alone. A Stop passes through to the caller. By default no
// georeferenced output is asked for, and a cellsize of 0 or less is then taken as it is.
GridHeader read_header(const std::string& text, const Tuning& tuning = {},
                       GeoreferencedOutputs georeferenced = {}) {
  MemoryOpener opener;
  opener.add("dem.asc", text);
  const DeferredLog log;
  GridHeader header;
  read_grid_header(Inputs{opener, tuning}, "dem.asc", header, log.file(), georeferenced);
  return header;
}

// The northing 9110771.409 shows the need for 64 bits: 32-bit reals of that size lie 1 apart and
// would lose the fraction. The last case lies just above 1 + 2^-24, the midpoint between 1 and the
// next 32-bit real. Rounded once it goes up to 1.00000012; by way of a 64-bit real it would land
// on the midpoint and then go down to 1.
TEST(ReadGridHeader, HoldsTheNearest64BitRealsAndTheOrigin) {
  const struct {
    const char* name;
    std::string text;
    double xll;
    double yll;
    double cellsize;
    // A NODATA_value too large for 32 bits becomes an infinity of its sign instead of a stop, as
    // 1e39 and -1e39 show.
    float nodata;
    // The place in x, then in y, each taken from its own keyword, so the two can differ. The words
    // xllcenter and yllcenter count only among GDAL's other names: beside cols, rows and size the
    // origin stays a corner.
    GridOrigin origin;
  } cases[] = {
      {"arc-second cells and a northing beyond a 32-bit real",
       "ncols 1\nnrows 1\nxllcorner 14.999861111111111\nyllcorner 9110771.409\n"
       "cellsize 0.000277777777777777777778\nNODATA_value -32768\n",
       14.999861111111111, 9110771.409, 0.000277777777777777777778, -32768, GridOrigin::corner},
      {"centre keywords in any case",
       "NCOLS 1\nNROWS 1\nXLLCENTER 15\nyllCenter 25\nCELLSIZE 10\nNODATA_VALUE 0\n", 15, 25, 10, 0,
       GridOrigin::centre},
      {"centre keywords in a header of other words are read by position",
       "cols 1\nrows 1\nxllcenter 15\nyllcenter 25\nsize 10\nnodata 0\n", 15, 25, 10, 0,
       GridOrigin::corner},
      {"a centre in x and a corner in y",
       "ncols 1\nnrows 1\nxllcenter 15\nyllcorner 25\ncellsize 10\nNODATA_value 0\n",
       15,
       25,
       10,
       0,
       {OriginPlace::centre, OriginPlace::corner}},
      {"a corner in x and a centre in y",
       "ncols 1\nnrows 1\nXLLCORNER 15\nYLLCENTER 25\ncellsize 10\nNODATA_value 0\n",
       15,
       25,
       10,
       0,
       {OriginPlace::corner, OriginPlace::centre}},
      {"tiny and huge values",
       "ncols 1\nnrows 1\nxllcorner 1e-50\nyllcorner -1e300\ncellsize 1e-400\nNODATA_value 1e39\n",
       1e-50, -1e300, 0, std::numeric_limits<float>::infinity(), GridOrigin::corner},
      {"a cellsize of 0, echoed where no output needs one above",
       "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 0\nNODATA_value 0\n", 0, 0, 0, 0,
       GridOrigin::corner},
      {"a negative cellsize, echoed where no output needs one above",
       "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize -1e1\nNODATA_value 0\n", 0, 0, -10, 0,
       GridOrigin::corner},
      {"a no-data value beyond a 32-bit real, negative",
       "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1e39\n", 0, 0, 1,
       -std::numeric_limits<float>::infinity(), GridOrigin::corner},
      {"a no-data value rounded once to a 32-bit real",
       "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value 1.0000000596046448\n",
       0, 0, 1, 1.00000012f, GridOrigin::corner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GridHeader header = read_header(c.text);
    // The reals are compared exactly, without a tolerance, because the nearest representable value
    // is what is being tested.
    EXPECT_EQ(header.xllcorner, c.xll);
    EXPECT_EQ(header.yllcorner, c.yll);
    EXPECT_EQ(header.cellsize, c.cellsize);
    EXPECT_EQ(header.NODATA_value, c.nodata);
    EXPECT_EQ(header.origin, c.origin);
  }
}

// Five items only where the five keywords are GDAL's names and the sixth
// token is a number; any other header has six items by position.
TEST(ReadGridHeader, HasFiveItemsOnlyInGdalsForm) {
  // After five keywords and values the eleventh token decides. In the first case it is 7, a
  // number, so the header is over and 7 is the first cell. Where the fifth keyword is size, the
  // same place holds 6, which is then read as the sixth keyword with -1 as its value, and the
  // cells start at 7. The spellings nan and -INF count as numbers here, so they too end a header
  // of five items.
  const struct {
    const char* name;
    std::string text;
    double cellsize;
    // A header of five items gets NODATA_MARKER; one of six gets its sixth value, whatever the
    // keyword, so dy 6 among other words gives 6.
    float nodata;
    // The token that the reader gives next, which shows whether the header took ten tokens or
    // twelve.
    std::string first_value;
  } cases[] = {
      {"GDAL's names without NODATA_value",
       "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 5\n7 8\n", 5, NODATA_MARKER, "7"},
      {"GDAL's names in capitals, centre and corner, on one line",
       "NCOLS 2 NROWS 1 XLLCENTER 0 YLLCORNER 0 CELLSIZE 5 -7e1 8\n", 5, NODATA_MARKER, "-7e1"},
      {"GDAL's names with NODATA_value",
       "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 5\nNODATA_value -1\n7 8\n", 5, -1,
       "7"},
      {"numbers as keywords", "1 3\n2 2\n3 0\n4 0\n5 1\n6 -9999\n9 8 7\n6 5 1\n", 1, NODATA_MARKER,
       "9"},
      {"GDAL's names but one", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\nsize 5\n6 -1\n7 8\n", 5,
       -1, "7"},
      {"GDAL's names but the first",
       "cols 2\r\nnrows 1\r\nxllcorner 0\r\nyllcorner 0\r\ncellsize 5\r\n6 -1\r\n7 8\r\n", 5, -1,
       "7"},
      // GDAL writes a cell of NaN as nan, which the values then refuse.
      {"GDAL's names and a first cell of nan",
       "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 5\n nan 8\n", 5, NODATA_MARKER, "nan"},
      {"GDAL's names and a first cell of -inf",
       "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 5\n-INF 8\n", 5, NODATA_MARKER,
       "-INF"},
      {"dx without dy is a cellsize",
       "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ndx 5\nNODATA_value -1\n7 8\n", 5, -1, "7"},
      {"dx and dy in a header of other words",
       "cols 2\nrows 1\nxllcorner 0\nyllcorner 0\ndx 5\ndy 6\n7 8\n", 5, 6, "7"},
  };
  for (const auto& c : cases) {
    // The token after the cellsize has to be looked at before the header's length is known, and
    // must still come whole from next_token afterwards. Small chunks split that token, so each
    // case runs under each tuning.
    for (const Tuning& tuning : testing::TUNINGS) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(tuning.chunk));
      MemoryOpener opener;
      opener.add("dem.asc", c.text);
      const DeferredLog log;
      GridHeader header;
      TextReader reader = read_grid_header(Inputs{opener, tuning}, "dem.asc", header, log.file());
      EXPECT_EQ(header.cellsize, c.cellsize);
      EXPECT_EQ(header.NODATA_value, c.nodata);
      // Compared as text, so a first cell such as -7e1 must come back as it is spelled in the
      // file.
      EXPECT_EQ(reader.next_token(), c.first_value);
    }
  }
}

// The checks run in the order of the file: a negative cellsize stops the run before the unreadable
// NODATA_value behind it is reported. For dx and dy the stop quotes the keyword as written, DX in
// capitals, and gives its line. A position real beyond 64 bits is refused, unlike a NODATA_value
// beyond 32 bits.
TEST(ReadGridHeader, StopsOnAHeaderItCannotTake) {
  const struct {
    const char* name;
    std::string text;
    std::string message;
    // The outputs that need a cellsize above 0. They decide both whether 0, -0.0 or a negative
    // size is refused and which outputs the message names; left out, none is asked for.
    GeoreferencedOutputs georeferenced = {};
  } cases[] = {
      {"cells that are not square",
       "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ndx 10\ndy 20\nNODATA_value -9999\n",
       "sinkmark: dem.asc:5: header item 5 (cellsize): found \"dx\", the grid's cells are not "
       "square (dx and dy); sinkmark needs square cells and a cellsize\n"},
      {"cells that are not square, in capitals",
       "NCOLS 3 NROWS 2 XLLCORNER 0 YLLCORNER 0 DX 10 DY 20 NODATA_VALUE -9999\n",
       "sinkmark: dem.asc:1: header item 5 (cellsize): found \"DX\", the grid's cells are not "
       "square (dx and dy); sinkmark needs square cells and a cellsize\n"},
      {"a cellsize of 0 for the sinks file and the GeoTIFF",
       "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 0\nNODATA_value -9999\n",
       "sinkmark: dem.asc:5: header item 5 (cellsize): the sinks file and the GeoTIFF need a "
       "cellsize above 0, found \"0\"\n",
       {true, true}},
      {"a negative cellsize for the sinks file, before a bad NODATA_value",
       "ncols 3 nrows 2 xllcorner 0 yllcorner 0\r\ncellsize -1e1\r\nNODATA_value none\r\n",
       "sinkmark: dem.asc:2: header item 5 (cellsize): the sinks file needs a cellsize above 0, "
       "found \"-1e1\"\n",
       {.sinks = true}},
      {"a cellsize of -0 for the GeoTIFF",
       "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize -0.0\nNODATA_value -9999\n",
       "sinkmark: dem.asc:5: header item 5 (cellsize): the GeoTIFF needs a cellsize above 0, found "
       "\"-0.0\"\n",
       {.geotiff = true}},
      {"header ends early", "ncols 3\nnrows 2\nxllcorner 10\n",
       "sinkmark: dem.asc:3: header item 4 (yllcorner): the file ends before it\n"},
      {"header ends after a keyword", "ncols 3\nnrows",
       "sinkmark: dem.asc:2: header item 2 (nrows): the file ends before its value\n"},
      {"negative size", "ncols 3\nnrows -2\nxllcorner 10\n",
       "sinkmark: dem.asc:2: header item 2 (nrows): expected a whole number of 0 or more, found "
       "\"-2\"\n"},
      {"fractional size", "ncols 3.5\nnrows 2\n",
       "sinkmark: dem.asc:1: header item 1 (ncols): expected a whole number of 0 or more, found "
       "\"3.5\"\n"},
      {"size beyond 32 bits", "ncols 3\nnrows 4294967296\n",
       "sinkmark: dem.asc:2: header item 2 (nrows): the number \"4294967296\" is beyond the range "
       "of a "
       "32-bit integer\n"},
      {"real that is not a number", "ncols 3\nnrows 2\nxllcorner west\n",
       "sinkmark: dem.asc:3: header item 3 (xllcorner): expected a number, found \"west\"\n"},
      {"a real beyond a 64-bit real",
       "ncols 3\nnrows 2\nxllcorner 0\nyllcorner -1e309\ncellsize 1\nNODATA_value -9999\n",
       "sinkmark: dem.asc:4: header item 4 (yllcorner): the number \"-1e309\" is beyond the range "
       "of a 64-bit real\n"},
  };
  for (const auto& c : cases) {
    // The message and its line number must be the same wherever the chunks cut the text, even
    // between the two characters of a CRLF.
    for (const Tuning& tuning : testing::TUNINGS) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(tuning.chunk));
      try {
        read_header(c.text, tuning, c.georeferenced);
        ADD_FAILURE() << "no stop";
      } catch (const Stop& stop) {
        EXPECT_EQ(stop.what(), c.message);
        EXPECT_EQ(stop.channel, Channel::standard_error);
        EXPECT_EQ(stop.status, EXIT_STOPPED);
      }
    }
  }
}

// Follows a cell as the program would hold it: the header's marker goes through read_grid_header
// and make_grids, the cell's text through parse_real, and sink_elevation compares the two. With
// 0.1 on both sides they match only because both are rounded to 32 bits. A header value of 1e39
// becomes infinity, which the finite 3.4e38 does not equal, so that cell keeps its value.
TEST(HeldElevation, HoldsBothNoDataMarkersAs9999) {
  const struct {
    const char* name;
    const char* header_nodata;
    const char* value;
    // 9999 for a cell that counts as no data, otherwise the cell's own value. In the last case 1
    // must stay 1: a header value rounded twice would also be 1 and would wrongly mark the cell.
    float held;
  } cases[] = {
      {"the header's value", "-32768", "-32768", 9999},
      {"-9999 whatever the header says", "-32768", "-9999", 9999},
      {"a value next to the header's", "-32768", "-32767", -32767},
      {"compared as 32-bit reals", "0.1", "0.1", 9999},
      {"a header value no 32-bit real holds", "1e39", "3.4e38", 3.4e38f},
      // The text lies just above the midpoint of 1 and the next 32-bit real, and
      // its nearest 64-bit real on it.
      {"the same text as the header's", "1.0000000596046448", "1.0000000596046448", 9999},
      {"a value that the header's rounded twice would be", "1.0000000596046448", "1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GridHeader header = read_header(
        std::string("ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value ") +
        c.header_nodata + "\n");
    float value = 0;
    // The cell is parsed from text and not given as a literal, so the parser's own rounding is
    // part of the comparison; if it fails, there is no value to go on with.
    ASSERT_EQ(parse_real(c.value, value), NumberStatus::ok);
    EXPECT_EQ(sink_elevation(value, make_grids(header).nodata), c.held);
  }
}

}  // namespace
}  // namespace sinkmark
