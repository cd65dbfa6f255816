// The elevation grid reader: header by position, values by count, the no-data
// marker, and the stops on a grid it cannot read.
#include <gtest/gtest.h>

#include <vector>

#include "phases.hpp"
#include "test_files.hpp"

namespace sinkmark {
namespace {

using testing::CapturedLog;
using testing::ScratchDir;
using testing::write_file;

constexpr const char* HEADER_3X2 =
    "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 30\nNODATA_value -9999\n";

struct GridCase {
  const char* name;
  std::string text;
  // The six cells as the reader holds them, row by row: a no-data cell appears as 9999, not as the
  // -9999 of the text.
  std::vector<float> elev;
};

TEST(ReadElevationGrid, ReadsHeaderItemsByPositionAndValuesByCount) {
  const std::vector<GridCase> cases = {
      {"values on one line", std::string(HEADER_3X2) + "1 2 3 4 5 6\n", {1, 2, 3, 4, 5, 6}},
      {"values on six lines", std::string(HEADER_3X2) + "1\n2\n3\n4\n5\n6", {1, 2, 3, 4, 5, 6}},
      {"keywords in capitals",
       "NCOLS 3\nNROWS 2\nXLLCORNER 10\nYLLCORNER 20\nCELLSIZE 30\nNODATA_VALUE -9999\n1 2 3 4 5 "
       "6\n",
       {1, 2, 3, 4, 5, 6}},
      {"one-line header with other words",
       "a 3 b 2 c 10 d 20 e 30 f -9999 1 2 3 4 5 6",
       {1, 2, 3, 4, 5, 6}},
      {"CRLF line ends",
       "ncols 3\r\nnrows 2\r\nxllcorner 10\r\nyllcorner 20\r\ncellsize 30\r\n"
       "NODATA_value -9999\r\n1 2 3\r\n4 5 6\r\n",
       {1, 2, 3, 4, 5, 6}},
      {"extra values are ignored",
       std::string(HEADER_3X2) + "1 2 3 4 5 6 7 8 junk",
       {1, 2, 3, 4, 5, 6}},
      {"no-data spellings",
       std::string(HEADER_3X2) + "-9999 -9999.0 -9.999e3 -9999.0004 9999 -9998",
       {9999, 9999, 9999, 9999, 9999, -9998}},
      {"only -9999 is no data",
       "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -999\n"
       "-999 -9999 -9999.5 0 -0 1e-50",
       {-999, 9999, -9999.5f, 0, 0, 0}},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    write_file(dir / "dem.asc", c.text);
    const CapturedLog log;
    GridHeader header;
    const BasinGrids grids = read_elevation_grid((dir / "dem.asc").string(), header, log.file());
    // The log is compared whole, so a further message, say about ignored extra values, would fail
    // the case.
    EXPECT_EQ(log.text(), "reading in elev data and inverting nodata value\n");
    // A wrong size must end the test here, because the last check reads six values through a bare
    // pointer and would run past a smaller grid.
    ASSERT_EQ(header.ncols, 3);
    ASSERT_EQ(header.nrows, 2);
    EXPECT_EQ(grids.ncols, 3u);
    EXPECT_EQ(grids.nrows, 2u);
    EXPECT_EQ(std::vector<float>(grids.elev.get(), grids.elev.get() + 6), c.elev);
  }
}

TEST(ReadElevationGrid, KeepsTheHeaderRealsAsRead) {
  const ScratchDir dir;
  write_file(dir / "dem.asc",
             "ncols 0 nrows 4 xllcorner 0.1 yllcorner -5e2 cellsize 2.5 NODATA_value -1\n");
  const CapturedLog log;
  GridHeader header;
  const BasinGrids grids = read_elevation_grid((dir / "dem.asc").string(), header, log.file());
  // 0 columns by 4 rows make 0 cells, so a file that ends right after its header is complete.
  EXPECT_EQ(grids.cell_count(), 0u);
  EXPECT_EQ(header.xllcorner, 0.1f);
  EXPECT_EQ(header.yllcorner, -500.0f);
  EXPECT_EQ(header.cellsize, 2.5f);
  EXPECT_EQ(header.NODATA_value, -1.0f);
}

struct BadGridCase {
  const char* name;
  std::string text;
  // The stop's text from the file name on; the test puts the program's name and the scratch
  // directory before it and a line end after it.
  std::string message;
};

// Lines count from 1, rows and columns from 0, and a cell's place follows from the count of
// values, not from its line. In the truncated grid four values are read, so the missing one has
// index 4, which in rows of 3 is row 1, column 1. The grid of 100000 by 100000 would need 40 GB
// for its elevations alone, yet must end in the same message and not in a failed allocation.
TEST(ReadElevationGrid, StopsWithThePlaceOfWhatItCannotRead) {
  const std::vector<BadGridCase> cases = {
      {"truncated grid", std::string(HEADER_3X2) + "1 2 3\n4\n",
       "dem.asc:8: cell (row 1, column 1): expected a number, found the end of the file (the "
       "header announces 2 rows of 3 columns)"},
      {"empty grid of one cell",
       "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value 0\n",
       "dem.asc:6: cell (row 0, column 0): expected a number, found the end of the file (the "
       "header announces 1 row of 1 column)"},
      {"stray word", std::string(HEADER_3X2) + "1 2 3\nncols 5 6\n",
       "dem.asc:8: cell (row 1, column 0): expected a number, found \"ncols\""},
      {"number with a tail", std::string(HEADER_3X2) + "1 2 12.5x 4 5 6\n",
       "dem.asc:7: cell (row 0, column 2): expected a number, found \"12.5x\""},
      {"nan", std::string(HEADER_3X2) + "1 2 3 nan 5 6\n",
       "dem.asc:7: cell (row 1, column 0): expected a number, found \"nan\""},
      {"too large a value", std::string(HEADER_3X2) + "1 2 3 4 5 1e39\n",
       "dem.asc:7: cell (row 1, column 2): the number \"1e39\" is beyond the range of a 32-bit "
       "real"},
      {"header ends early", "ncols 3\nnrows 2\nxllcorner 10\n",
       "dem.asc:3: header item 4 (yllcorner): the file ends before it"},
      {"header ends after a keyword", "ncols 3\nnrows",
       "dem.asc:2: header item 2 (nrows): the file ends before its value"},
      {"negative size", "ncols 3\nnrows -2\nxllcorner 10\n",
       "dem.asc:2: header item 2 (nrows): expected a whole number of 0 or more, found \"-2\""},
      {"fractional size", "ncols 3.5\nnrows 2\n",
       "dem.asc:1: header item 1 (ncols): expected a whole number of 0 or more, found \"3.5\""},
      {"size beyond 32 bits", "ncols 3\nnrows 4294967296\n",
       "dem.asc:2: header item 2 (nrows): the number \"4294967296\" is beyond the range of a "
       "32-bit integer"},
      {"real that is not a number", "ncols 3\nnrows 2\nxllcorner west\n",
       "dem.asc:3: header item 3 (xllcorner): expected a number, found \"west\""},
      {"more cells than the file can hold",
       "ncols 100000\nnrows 100000\nxllcorner 0\n"
       "yllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3\n",
       "dem.asc:7: cell (row 0, column 3): expected a number, found the end of the file (the "
       "header announces 100000 rows of 100000 columns)"},
  };
  for (const BadGridCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    write_file(dir / "dem.asc", c.text);
    const CapturedLog log;
    GridHeader header;
    try {
      read_elevation_grid((dir / "dem.asc").string(), header, log.file());
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no stop";
    } catch (const Stop& stop) {
      // Joining an empty name leaves the directory with a closing slash, so the message's file
      // name can follow directly.
      EXPECT_EQ(stop.what(), "sinkmark: " + (dir / "").string() + c.message + "\n");
      EXPECT_EQ(stop.channel, Channel::standard_error);
      EXPECT_EQ(stop.status, EXIT_STOPPED);
    }
  }
}

}  // namespace
}  // namespace sinkmark
