// The wording of the tool's messages: the quoting of tokens, the stops and
// their channels, and the reason that goes with an open failure.
#include "support/messages.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace sinkmark {
namespace {

// A backslash in a token is doubled, so the typed text \x01 cannot be mistaken for the escape of
// byte 1. The cut counts bytes of the token and not of its quoted form: 39 letters and two \xe9
// bytes make 41, so the fortieth is kept as a whole escape and the dots follow it.
TEST(QuoteToken, EscapesBytesThatAreNotPrintableAndCutsLongTokens) {
  // One literal is split after \x01 because a hex escape takes in all the hex digits that follow,
  // and the "b" would otherwise become part of it.
  const struct {
    std::string token;
    std::string quoted;
  } cases[] = {
      {"abc", "\"abc\""},
      {"a\x01"
       "b\x7f",
       "\"a\\x01b\\x7f\""},
      {"\x1f\x8b\x08\xff", "\"\\x1f\\x8b\\x08\\xff\""},
      {"C:\\x01", "\"C:\\\\x01\""},
      {"tab\there\r", "\"tab\\x09here\\x0d\""},
      {std::string(50, 'x'), "\"" + std::string(40, 'x') + "...\""},
      {std::string(39, 'x') + "\xe9\xe9", "\"" + std::string(39, 'x') + "\\xe9...\""},
  };
  for (const auto& [token, quoted] : cases) {
    SCOPED_TRACE(quoted);
    EXPECT_EQ(quote_token(token), quoted);
  }
}

// The noun is passed in the singular and gets its "s" for other counts, zero included.
TEST(Counted, NamesOneInTheSingular) {
  EXPECT_EQ(counted(1, "row"), "1 row");
  EXPECT_EQ(counted(0, "row"), "0 rows");
  EXPECT_EQ(counted(2, "column"), "2 columns");
}

struct StopCase {
  const char* name;
  Stop stop;
  std::string message;
  Channel channel;
  int status;
  // Rows that leave this out expect an empty reason, so a stop that gained one unasked would fail.
  std::string reason = "";
};

// The message, channel, status and reason of a stop are independent, so they are compared one by
// one. An open failure, for instance, keeps its fixed wording for standard output while the
// system's explanation travels apart from it in the reason.
TEST(Messages, StopsSayWhatIsWrongOnTheirChannelWithTheirStatus) {
  // USAGE is turned into a string so that it can be joined to literals with +. The failures of the
  // command line's form end with this text, while a wrong setting does not repeat it.
  const std::string usage = std::string(USAGE);
  // The row with errno at the call uses the comma operator to set EACCES just before open_failure
  // reads it, since no error number is passed. An explicit 0 means that there is no reason to
  // give. For the two limits, the flag says whether the limit came from the command line: false
  // gives the advice to recompile, true names the option to raise. At the highest value, 65535 or
  // 2147483646, raising it is no longer possible, so the advice changes to say so.
  const std::vector<StopCase> cases = {
      {"open failure", open_failure("dem.asc", ENOENT), "Error Opening Input File, dem.asc.\n",
       Channel::standard_output, EXIT_STOPPED, "sinkmark: dem.asc: No such file or directory\n"},
      {"open failure with errno at the call", (errno = EACCES, open_failure("out.txt")),
       "Error Opening Input File, out.txt.\n", Channel::standard_output, EXIT_STOPPED,
       "sinkmark: out.txt: Permission denied\n"},
      {"open failure without a reason", open_failure("dem.tif", 0),
       "Error Opening Input File, dem.tif.\n", Channel::standard_output, EXIT_STOPPED},
      {"allocation failure", allocation_failure(), "Cannot allocate memory for precip.\n",
       Channel::standard_output, EXIT_STOPPED},
      {"bare usage", usage_failure(), usage, Channel::standard_error, EXIT_USAGE},
      {"unknown option", unknown_option("--sink"), "sinkmark: unknown option \"--sink\"\n" + usage,
       Channel::standard_error, EXIT_USAGE},
      {"option after an argument", option_after_argument("--sinks"),
       "sinkmark: option \"--sinks\" after an argument: options come first, before the six "
       "arguments\n" +
           usage,
       Channel::standard_error, EXIT_USAGE},
      {"setting", setting_failure("SINKMARK_THREADS", 1024, "x"),
       "sinkmark: SINKMARK_THREADS: expected a whole number from 1 to 1024, found \"x\"\n",
       Channel::standard_error, EXIT_USAGE},
      {"field at a line", field_failure("roads.txt", 17, 3, ID_FIELD, FIELD_MISSING),
       "sinkmark: roads.txt:17: field 3 (id): missing, the line ends before it\n",
       Channel::standard_error, EXIT_STOPPED},
      {"write failure, nothing left to say",
       write_failure("/dev/full", WRITING, ENOSPC, WriteLeaves::unsaid),
       "sinkmark: /dev/full: cannot write the file: No space left on device\n",
       Channel::standard_error, EXIT_STOPPED},
      {"write failure leaving the earlier file",
       write_failure("out.txt", REPLACING, EACCES, WriteLeaves::earlier_file),
       "sinkmark: out.txt: cannot replace the file: Permission denied; an earlier file of that "
       "name is left as it was\n",
       Channel::standard_error, EXIT_STOPPED},
      {"write failure in a copy", write_failure("h1", WRITING, EIO, WriteLeaves::incomplete_file),
       "sinkmark: h1: cannot write the file: Input/output error; the file is left incomplete\n",
       Channel::standard_error, EXIT_STOPPED},
      {"cell limit", road_cell_limit(5, false),
       "The number of roads per grid cell exceeds the defined maximum 5\nChange #define NUMROADS "
       "and recompile.\n",
       Channel::standard_error, EXIT_STOPPED},
      {"cell limit set on the command line", road_cell_limit(12, true),
       "The number of roads per grid cell exceeds the defined maximum 12\nGive a larger "
       "--max-roads-per-cell (at most 65535) to accept more records on one cell.\n",
       Channel::standard_error, EXIT_STOPPED},
      {"id limit set on the command line", segment_id_limit(400, true),
       "Number of road segments exceeds defined maximum.\nGive a larger --max-segment-id (at most "
       "2147483646) to accept larger ids.\n",
       Channel::standard_error, EXIT_STOPPED},
      {"cell limit given at its most", road_cell_limit(65535, true),
       "The number of roads per grid cell exceeds the defined maximum 65535\n"
       "--max-roads-per-cell is at its most, 65535; no run accepts more records on one cell.\n",
       Channel::standard_error, EXIT_STOPPED},
      {"id limit given at its most", segment_id_limit(2147483646, true),
       "Number of road segments exceeds defined maximum.\n--max-segment-id is at its most, "
       "2147483646; no run accepts larger ids.\n",
       Channel::standard_error, EXIT_STOPPED},
      {"limit value", limit_value_wrong("--max-segment-id", 2147483646, "0"),
       "sinkmark: option \"--max-segment-id\" needs a whole number from 1 to 2147483646, found "
       "\"0\"\n" +
           usage,
       Channel::standard_error, EXIT_USAGE},
      {"option without its value", option_needs_value("--max-roads-per-cell"),
       "sinkmark: option \"--max-roads-per-cell\" needs a value\n" + usage, Channel::standard_error,
       EXIT_USAGE},
  };
  for (const StopCase& row : cases) {
    // The trace names the row, since several of them share a channel and a status and a bare
    // mismatch would not tell them apart.
    SCOPED_TRACE(row.name);
    // The whole text is compared, with its final newline, so a change of wording in the messages
    // has to be made here too.
    EXPECT_EQ(row.stop.what(), row.message);
    EXPECT_EQ(row.stop.channel, row.channel);
    EXPECT_EQ(row.stop.status, row.status);
    EXPECT_EQ(row.stop.reason, row.reason);
  }
}

TEST(Messages, LinesWithCountsSayThemInTheirPlace) {
  // The index 7 in a grid of 3 columns becomes row 2, column 1, as 7 = 2 * 3 + 1. The count of
  // 4000000000 lines does not fit a signed 32-bit integer, so it guards the width of that counter.
  // For more_not_listed the plural "s" goes on the noun and before the ending: "7 more segments
  // with no sink located". Seconds are rounded to three decimals, 1.23456 to 1.235. In
  // outside_grid the grid's columns and rows come first and the cell's column and row after them.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {records_skipped_in_all("roads.txt", 1), "sinkmark: roads.txt: 1 record skipped in all\n"},
      {records_skipped_in_all("roads.txt", 12), "sinkmark: roads.txt: 12 records skipped in all\n"},
      {more_not_listed("roads.txt", 1, "more missing segment id"),
       "sinkmark: roads.txt: 1 more missing segment id\n"},
      {more_not_listed("out.txt", 7, "more segment", " with no sink located"),
       "sinkmark: out.txt: 7 more segments with no sink located\n"},
      {record_skipped(file_line("s.txt", 5), outside_grid(10, 1, 12, -40)),
       "sinkmark: s.txt:5: record skipped: cell (column 12, row -40) lies outside the grid of 10 "
       "columns and 1 row\n"},
      {values_end_early(7, 3, 2),
       "cell (row 2, column 1): expected a number, found the end of the file (the header "
       "announces 2 rows of 3 columns)"},
      {road_lines_read(4'000'000'000), "Number of lines in the input roads files = 4000000000\n"},
      {stream_final_location(-1, 7), "final location was col: -1, row: 7\n"},
      {phase_timing(ROAD_MAP_PHASE, 1.23456), "sinkmark: timing: road map 1.235 s\n"},
      {version_text("1.0.0"), "sinkmark 1.0.0\n"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
  // The help is held only to its beginning, the same usage text that the failures show, so what
  // follows it can change without touching this test.
  EXPECT_TRUE(help_text().starts_with(USAGE));
}

}  // namespace
}  // namespace sinkmark
