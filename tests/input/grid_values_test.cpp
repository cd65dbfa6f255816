// The elevation grid's values by count, and the stops on values it cannot
// read, the same whatever the threads and chunks.
#include "input/grid_values.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "fixtures.hpp"
#include "input/deferred_report.hpp"
#include "input/grid_chunk_parse.hpp"
#include "input/grid_header.hpp"
#include "input/inputs.hpp"

namespace sinkmark {
namespace {

using testing::ScratchDir;
using testing::TUNINGS;

constexpr const char* HEADER_3X2 =
    "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 30\nNODATA_value -9999\n";

// Grids of more cells than this are read without a road entry on every cell.
constexpr std::uint64_t MAX_CAUGHT = 100000;

// What a reading of the grid gave: the value of every cell, caught by a road
// entry on each, or the stop.
struct GridRead {
  // One elevation per road entry, in the order of the ordered entries. It stays empty after a
  // stop, because it is filled only once the whole reading has returned.
  std::vector<float> values;
  std::string stop;
  std::string log;
};

// The entries go in and are ordered before the values are read, since a value is seen here only
// through the elev of an entry on its cell. Header and values share one reader, so the values
// start where the header ended.
GridRead read_grid_from(const SourceOpener& opener, const Tuning& tuning,
                        const std::vector<std::uint64_t>& road_cells) {
  const Inputs inputs{opener, tuning};
  const DeferredLog log;
  GridRead read;
  try {
    GridHeader header;
    TextReader reader = read_grid_header(inputs, "dem.asc", header, log.file());
    BasinGrids grids = make_grids(header);
    // A case announces 100000 by 100000 cells, and an entry on each of those 10000000000 cells
    // would exhaust memory. Such a grid gives no values here, and its case checks the stop alone.
    if (grids.cell_count() <= MAX_CAUGHT) {
      for (std::uint64_t cell = 0; cell < grids.cell_count(); ++cell) grids.add_road(cell, 1);
    }
    // These entries come on top of the one each cell of a small grid already has, so a cell listed
    // twice ends up with three.
    for (const std::uint64_t cell : road_cells) grids.add_road(cell, 2);
    grids.order_roads();
    read_grid_values(reader, grids, tuning);
    for (const RoadEntry& entry : grids.roads) read.values.push_back(entry.elev);
  } catch (const Stop& stop) {
    // Checked here for every caller: a stop from the header or the values goes to standard error
    // and carries the exit status for a stopped run.
    EXPECT_EQ(stop.channel, Channel::standard_error);
    EXPECT_EQ(stop.status, EXIT_STOPPED);
    read.stop = stop.what();
  }
  // Taken after the try block, so the log is there whether the reading finished or stopped.
  read.log = log.text();
  return read;
}

// Reads the grid at its places, as from a file, and in turn, as from a pipe:
// both readings must agree.
GridRead read_grid(const std::string& text, const Tuning& tuning,
                   const std::vector<std::uint64_t>& road_cells = {}) {
  MemoryOpener opener;
  opener.add("dem.asc", text);
  const GridRead at_places = read_grid_from(opener, tuning, road_cells);
  const GridRead in_turn = read_grid_from(InTurnOpener(opener), tuning, road_cells);
  // A stopped reading gives no values, so the two checks together also catch one reading stopping
  // where the other goes on.
  EXPECT_EQ(in_turn.stop, at_places.stop);
  EXPECT_EQ(in_turn.values, at_places.values);
  return at_places;
}

struct GridCase {
  const char* name;
  std::string text;
  std::vector<float> values;
};

TEST(ReadElevationGrid, ReadsHeaderItemsByPositionAndValuesByCount) {
  // A value too small for a 32-bit real, such as 1e-50, becomes zero and does not stop the run,
  // unlike 1e39 in the stops below. Near 9999 neighbouring 32-bit reals lie about 0.001 apart, so
  // -9999.0004 rounds to -9999. The -0 matches 0 because the two compare equal. Reading ends with
  // the sixth value, so neither the junk nor the overlong field behind it stops anything.
  const std::vector<GridCase> cases = {
      {"values on one line", std::string(HEADER_3X2) + "1 2 3 4 5 6\n", {1, 2, 3, 4, 5, 6}},
      {"values on six lines", std::string(HEADER_3X2) + "1\n2\n3\n4\n5\n6", {1, 2, 3, 4, 5, 6}},
      {"one-line header with other words",
       "a 3 b 2 c 10 d 20 e 30 f -9999 1 2 3 4 5 6",
       {1, 2, 3, 4, 5, 6}},
      {"CRLF line ends",
       "ncols 3\r\nnrows 2\r\nxllcorner 10\r\nyllcorner 20\r\ncellsize 30\r\n"
       "NODATA_value -9999\r\n1 2 3\r\n4 5 6\r\n",
       {1, 2, 3, 4, 5, 6}},
      {"text after the last cell is not read",
       std::string(HEADER_3X2) + "1 2 3 4 5 6 7 8 junk " + std::string(MAX_FIELD + 10, 'x'),
       {1, 2, 3, 4, 5, 6}},
      {"five header items, without NODATA_value, as GDAL writes them",
       "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 30\n1 2 3\n4 5 6\n",
       {1, 2, 3, 4, 5, 6}},
      {"values as read, no-data markers included",
       std::string(HEADER_3X2) + "-9999 -9.999e3 -9999.0004 9999 1e-50 -0",
       {-9999, -9999, -9999, 9999, 0, 0}},
  };
  for (const GridCase& c : cases) {
    for (const Tuning& tuning : TUNINGS) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(tuning.threads) +
                   ", chunk " + std::to_string(tuning.chunk));
      const GridRead read = read_grid(c.text, tuning);
      EXPECT_EQ(read.stop, "");
      // The whole log is compared, so a five-item header or text after the last cell must not add
      // a message.
      EXPECT_EQ(read.log, "reading in elev data and inverting nodata value\n");
      EXPECT_EQ(read.values, c.values);
    }
  }
}

TEST(ReadElevationGrid, EveryEntryOfACellGetsItsValue) {
  for (const Tuning& tuning : TUNINGS) {
    SCOPED_TRACE(tuning.chunk);
    // Cell 0 gets one extra entry and cell 4 two. Cell 4 is row 1, column 1, with the value 5, so
    // the ordered entries show 1 twice and 5 three times.
    const GridRead read = read_grid(std::string(HEADER_3X2) + "1 2 3 4 5 6\n", tuning, {0, 4, 4});
    EXPECT_EQ(read.values, (std::vector<float>{1, 1, 2, 3, 4, 5, 5, 5, 6}));
  }
}

struct BadGridCase {
  const char* name;
  std::string text;
  // Held without the program's prefix and the final line end, which the comparison adds.
  std::string message;
};

TEST(ReadElevationGrid, StopsAtTheFirstBadValueInFileOrder) {
  const std::vector<BadGridCase> cases = {
      {"truncated grid", std::string(HEADER_3X2) + "1 2 3\n4\n",
       "dem.asc:8: cell (row 1, column 1): expected a number, found the end of the file (the "
       "header announces 2 rows of 3 columns)"},
      {"truncated after a blank line", std::string(HEADER_3X2) + "1 2 3\n\n",
       "dem.asc:8: cell (row 1, column 0): expected a number, found the end of the file (the "
       "header announces 2 rows of 3 columns)"},
      {"one row of one column announced", "ncols 1 nrows 1 a 0 b 0 c 1 d 0\n",
       "dem.asc:1: cell (row 0, column 0): expected a number, found the end of the file (the "
       "header announces 1 row of 1 column)"},
      {"five header items and a truncated grid",
       "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 30\n1 2 3\n4\n",
       "dem.asc:7: cell (row 1, column 1): expected a number, found the end of the file (the "
       "header announces 2 rows of 3 columns)"},
      {"five header items, the first value beyond a 32-bit real",
       "ncols 3 nrows 1 xllcorner 10 yllcorner 20 cellsize 30 1e39 5 6",
       "dem.asc:1: cell (row 0, column 0): the number \"1e39\" is beyond the range of a 32-bit "
       "real"},
      {"stray word", std::string(HEADER_3X2) + "1 2 3\nncols 5 6\n",
       "dem.asc:8: cell (row 1, column 0): expected a number, found \"ncols\""},
      {"two bad values", std::string(HEADER_3X2) + "1 2\r\nx3 4\r\n5 y\r\n",
       "dem.asc:8: cell (row 0, column 2): expected a number, found \"x3\""},
      {"number with a tail", std::string(HEADER_3X2) + "1 2 12.5x 4 5 6\n",
       "dem.asc:7: cell (row 0, column 2): expected a number, found \"12.5x\""},
      {"nan", std::string(HEADER_3X2) + "1 2 3 nan 5 6\n",
       "dem.asc:7: cell (row 1, column 0): expected a number, found \"nan\""},
      {"infinity", std::string(HEADER_3X2) + "1 2 3 4 -inf 6\n",
       "dem.asc:7: cell (row 1, column 1): expected a number, found \"-inf\""},
      {"too large a value", std::string(HEADER_3X2) + "1 2 3 4 5 1e39\n",
       "dem.asc:7: cell (row 1, column 2): the number \"1e39\" is beyond the range of a 32-bit "
       "real"},
      {"a field longer than any value",
       std::string(HEADER_3X2) + "1 2\n3\n" + std::string(MAX_FIELD + 1, '4') + " 5 6\n",
       "dem.asc:9: a field of more than 1048576 characters, \"" + std::string(40, '4') + "...\""},
      {"more cells than the file can hold",
       "ncols 100000\nnrows 100000\nxllcorner 0\n"
       "yllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3\n",
       "dem.asc:7: cell (row 0, column 3): expected a number, found the end of the file (the "
       "header announces 100000 rows of 100000 columns)"},
  };
  for (const BadGridCase& c : cases) {
    for (const Tuning& tuning : TUNINGS) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(tuning.threads) +
                   ", chunk " + std::to_string(tuning.chunk));
      EXPECT_EQ(read_grid(c.text, tuning).stop, "sinkmark: " + c.message + "\n");
    }
  }
}

// A grid large enough to span many chunks, with bad values far apart: the one
// first in the file wins, whichever thread meets it first.
TEST(ReadElevationGrid, TheFirstBadValueWinsAcrossManyChunks) {
  std::string text = "ncols 300 nrows 200 a 0 b 0 c 1 d -9999\n";
  for (int row = 0; row < 200; ++row) {
    for (int col = 0; col < 300; ++col) {
      const bool bad = (row == 150 && col == 7) || (row == 190 && col == 0);
      // The values have one to five digits before the ".25", so fields vary in width and do not
      // line up with a fixed chunk size.
      text += bad ? "bad" : std::to_string(row * 300 + col % 97) + ".25";
      // Each row ends in CRLF, which has to count as one line end even if a chunk's edge falls
      // between its two bytes.
      text += col + 1 < 300 ? " " : "\r\n";
    }
  }
  for (const Tuning& tuning : TUNINGS) {
    SCOPED_TRACE(tuning.chunk);
    EXPECT_EQ(read_grid(text, tuning).stop,
              "sinkmark: dem.asc:152: cell (row 150, column 7): expected a number, found "
              "\"bad\"\n");
  }
}

struct ChunkCase {
  const char* name;
  std::string text;
  // Passed in with the text: it says that the chunk is the beginning of a field too long to be
  // held whole.
  bool too_long;
  std::vector<float> values;
  // Counts the line ends of the whole chunk, those after a bad token included: "1\n2 x3 4\n5"
  // gives 2 although x3 stands before the second one.
  std::uint64_t newlines;
  std::optional<BadToken> bad;
};

TEST(ParseChunk, ValuesUpToTheFirstBadTokenAndEveryLineEnd) {
  const std::string long_field(MAX_FIELD + 1, '7');
  const std::vector<ChunkCase> cases = {
      {"empty", "", false, {}, 0, std::nullopt},
      {"white space only", " \r\n\t\n", false, {}, 2, std::nullopt},
      {"values across lines", "1 -2.5\r\n3e2\n-0 ", false, {1, -2.5, 300, -0.0f}, 2, std::nullopt},
      {"one value, no white space", "9999", false, {9999}, 0, std::nullopt},
      {"a token that is not a number, on the chunk's second line",
       "1\n2 x3 4\n5",
       false,
       {1, 2},
       2,
       BadToken{1, false, NumberStatus::not_a_number, "x3"}},
      {"a value beyond the range of a 32-bit real",
       "1e39 2",
       false,
       {},
       0,
       BadToken{0, false, NumberStatus::out_of_range, "1e39"}},
      {"a bad token is kept to its first 64 bytes",
       "1 " + std::string(100, 'z'),
       false,
       {1},
       0,
       BadToken{0, false, NumberStatus::not_a_number, std::string(64, 'z')}},
      {"a field longer than any value",
       "5\n" + long_field + "\n",
       false,
       {5},
       2,
       BadToken{1, true, NumberStatus::ok, std::string(64, '7')}},
      {"the start of a field too long, cut off the text",
       "12\n34",
       true,
       {},
       1,
       BadToken{0, true, NumberStatus::ok, "12\n34"}},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Storage left from an earlier chunk holds nothing of it afterwards.
    const ChunkValues parsed =
        parse_chunk(ChunkText{c.text, c.too_long}, std::vector<float>{42, 43});
    EXPECT_EQ(parsed.values, c.values);
    EXPECT_EQ(parsed.newlines, c.newlines);
    // This has to end the test on a mismatch, since the lines below read through parsed.bad and an
    // empty optional must not be dereferenced.
    ASSERT_EQ(parsed.bad.has_value(), c.bad.has_value());
    if (!c.bad) continue;
    EXPECT_EQ(parsed.bad->line, c.bad->line);
    EXPECT_EQ(parsed.bad->too_long, c.bad->too_long);
    EXPECT_EQ(parsed.bad->status, c.bad->status);
    EXPECT_EQ(parsed.bad->start, c.bad->start);
  }
}

// A source whose file reports a change once its reading is done.
class ChangingOpener : public SourceOpener {
 public:
  // Keeps only a reference, so the wrapped opener must outlive this one.
  explicit ChangingOpener(const SourceOpener& opener) : opener_(opener) {}
  std::unique_ptr<ByteSource> open(const std::string& name) const override {
    return std::make_unique<Changing>(opener_.open(name));
  }
  bool is_regular_file(const std::string& name) const override {
    return opener_.is_regular_file(name);
  }

 private:
  class Changing : public ByteSource {
   public:
    // Takes over the opened source, which lives as long as this wrapper.
    explicit Changing(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}
    std::size_t read(char* into, std::size_t size) override { return source_->read(into, size); }
    // Passed on together with read_ahead, so a wrapped source is read at places or in turn just as
    // it would be unwrapped.
    bool reads_ahead() const override { return source_->reads_ahead(); }
    std::size_t read_ahead(std::uint64_t ahead, char* into, std::size_t size) const override {
      return source_->read_ahead(ahead, into, size);
    }
    // True from the start, whatever has been read. The stop therefore depends on the reader
    // asking, not on any real change.
    bool changed_since_opened() const override { return true; }

   private:
    std::unique_ptr<ByteSource> source_;
  };
  const SourceOpener& opener_;
};

// It names the file but no line, as the change concerns the file as a whole.
constexpr const char* CHANGED_STOP =
    "sinkmark: dem.asc: the file changed while it was read; no output is written\n";

TEST(ReadElevationGrid, AGridThatChangedWhileItWasReadStops) {
  MemoryOpener files;
  // A grid read whole, one whose values stop, and one without cells: the
  // change wins over the values' own stop, as they may be the change's.
  const std::vector<std::string> grids = {std::string(HEADER_3X2) + "1 2 3 4 5 6\n",
                                          std::string(HEADER_3X2) + "1 2 x\n",
                                          "ncols 0 nrows 2 a 0 b 0 c 1 d 0\n"};
  for (const std::string& grid : grids) {
    files.add("dem.asc", grid);
    const InTurnOpener in_turn(files);
    for (const Tuning& tuning : TUNINGS) {
      SCOPED_TRACE(grid + ", threads " + std::to_string(tuning.threads) + ", chunk " +
                   std::to_string(tuning.chunk));
      // Both ways of reading must ask about the change, so each is wrapped in turn.
      EXPECT_EQ(read_grid_from(ChangingOpener(files), tuning, {}).stop, CHANGED_STOP);
      EXPECT_EQ(read_grid_from(ChangingOpener(in_turn), tuning, {}).stop, CHANGED_STOP);
    }
  }
}

// A file rewritten in place after its opening: the same size, another
// modification time; one that grows.
TEST(ReadElevationGrid, AFileRewrittenAfterItsOpeningStops) {
  const ScratchDir dir;
  const std::string grid = std::string(HEADER_3X2) + "1 2 3 4 5 6\n";
  for (const bool grows : {false, true}) {
    SCOPED_TRACE(grows ? "grown" : "same size");
    const std::string path = (dir / "dem.asc").string();
    testing::write_file(path, grid);
    // The access time is left alone and the modification time set to a moment in 2001. The rewrite
    // below then gets a different time even when it follows within one tick of the clock.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const FileOpener files;
    const Tuning tuning;
    const Inputs inputs{files, tuning};
    const DeferredLog log;
    GridHeader header;
    // The file is opened here, so the rewrite has to come after this call and before the values
    // are read.
    TextReader reader = read_grid_header(inputs, path, header, log.file());
    BasinGrids grids = make_grids(header);
    // The digits in reverse keep the size, leaving only the modification time to give the change
    // away. The grown file has its addition after the last cell, where no value is looked for.
    testing::write_file(path, grows ? grid + "7\n" : std::string(HEADER_3X2) + "6 5 4 3 2 1\n");
    try {
      read_grid_values(reader, grids, tuning);
      // Does not end the test, so the second kind of rewrite is still tried when the first gives
      // no stop.
      ADD_FAILURE() << "no stop";
    } catch (const Stop& stop) {
      EXPECT_EQ(std::string(stop.what()), "sinkmark: " + path +
                                              ": the file changed while it was read; no output "
                                              "is written\n");
    }
  }
}

}  // namespace
}  // namespace sinkmark
