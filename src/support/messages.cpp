// The wording of everything the tool says.
#include "support/messages.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "support/run_args.hpp"

namespace sinkmark {

namespace {

// Counted in bytes of the token before escaping, so the quoted text can be up to four times as
// long.
constexpr std::size_t QUOTED_LENGTH = 40;
constexpr std::string_view LEAD = "sinkmark: ";

// The limits, defaults, class numbers and exit statuses are typed into this text, not taken from
// the constants, so a change to one of those has to be made here too.
constexpr std::string_view DESCRIPTION =
    "\n"
    "Chooses one sink cell for every road segment of a gridded basin: at the\n"
    "segment's lowest stream crossing, otherwise at its lowest cell.\n"
    "\n"
    "  <dem>            elevation grid: ASCII grid (a header, then one value per cell) or\n"
    "                   any raster that GDAL reads (band 1)\n"
    "  <stream map>     stream channel cells: column and row per line, or a raster on the\n"
    "                   elevation grid whose cells other than 0 and no data are streams\n"
    "  <road map in>    road segment cells: column, row, segment id and four reals per line\n"
    "  <road map out>   the tagged road map to write\n"
    "  <stream header>  number of header lines at the top of the stream map\n"
    "  <road header>    number of header lines at the top of the road map, copied to the output\n"
    "\n"
    "  --sinks FILE     also write each segment's sink as a point: FILE.csv, .gpkg,\n"
    "                   .geojson, .fgb or .shp\n"
    "  --raster FILE    also write the feature classes as a GeoTIFF: FILE.tif or FILE.tiff\n"
    "  --max-segment-id N      raise the largest segment id accepted (default 199,\n"
    "                          at most 2147483646)\n"
    "  --max-roads-per-cell N  raise the most road records accepted on one cell\n"
    "                          (default 5, at most 65535)\n"
    "  --no-progress    show no progress line, even where standard error is a terminal\n"
    "  --help           write this text and exit\n"
    "  --version        write the version and exit\n"
    "\n"
    "Writes <road map out>, the road map in fixed columns with the record at each\n"
    "segment's sink tagged SINK, and raster.dat in the working directory, the\n"
    "feature class of every cell (0 none, 2 stream, 3 road, 4 sink off channel,\n"
    "5 sink on channel), with raster.prj beside it when the grid has a projection\n"
    "file. Progress and data notices go to standard error.\n"
    "\n"
    "Exit status: 0 complete run, 1 stopped on an error, 2 wrong command line.\n";

// Measured in a pass of its own, so that callers can reserve the whole message at once before
// appending.
std::size_t joined_size(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  return size;
}

void append_all(std::string& text, std::initializer_list<std::string_view> pieces) {
  for (const std::string_view piece : pieces) text += piece;
}

// The decimal digits of a number, written into room of its own.
using Digits = std::array<char, 24>;
// The view returned points into room, so the caller's Digits must outlive every use of it, and two
// numbers in one message need two rooms.
std::string_view digits_of(std::int64_t number, Digits& room) {
  // The longest 64-bit number, -9223372036854775808, takes 20 characters, so 24 are enough and
  // to_chars cannot run out of room.
  const char* end = std::to_chars(room.data(), room.data() + room.size(), number).ptr;
  return {room.data(), static_cast<std::size_t>(end - room.data())};
}

// "sinkmark: WHERE: WHAT" and a line end, WHERE and WHAT in pieces.
std::string line_at(std::initializer_list<std::string_view> where,
                    std::initializer_list<std::string_view> what) {
  constexpr std::string_view AFTER_WHERE = ": ";
  std::string message;
  // The final 1 is for the line end. For WHERE "a" and WHAT "b" the sum is 10 + 1 + 2 + 1 + 1 =
  // 15, the length of "sinkmark: a: b" with its line end.
  message.reserve(LEAD.size() + joined_size(where) + AFTER_WHERE.size() + joined_size(what) + 1);
  message += LEAD;
  append_all(message, where);
  message += AFTER_WHERE;
  append_all(message, what);
  message += '\n';
  return message;
}

// The common form of a stop while running: one line on standard error and the status for a stopped
// run. Pieces may be temporaries of the caller's expression, since they are copied into the
// message before it ends.
Stop failure_at(std::initializer_list<std::string_view> where,
                std::initializer_list<std::string_view> what) {
  return Stop(line_at(where, what), Channel::standard_error, EXIT_STOPPED);
}

// A wrong command line: the problem on its own line, then the usage line.
Stop usage_problem(std::initializer_list<std::string_view> problem) {
  // The line end between problem and USAGE is added here, so callers pass the problem without one.
  return Stop(joined({LEAD, joined(problem), "\n", USAGE}), Channel::standard_error, EXIT_USAGE);
}

// For texts that bring their own wording and line ends: neither the lead nor a file name is put in
// front.
Stop stop_on_standard_error(std::string_view text) {
  return Stop(std::string(text), Channel::standard_error, EXIT_STOPPED);
}

}  // namespace

// Writes by length, so the text needs no terminating null, and a null byte inside it would not cut
// it short.
void write_text(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// Returns a string of its own, so the pieces, often temporaries from std::to_string or
// quote_token, need to last just until the call returns.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  text.reserve(joined_size(pieces));
  append_all(text, pieces);
  return text;
}

std::string file_line(std::string_view file, std::int64_t line) {
  Digits room;
  return joined({file, ":", digits_of(line, room)});
}

std::string help_text() {
  return joined({USAGE, DESCRIPTION});
}

std::string version_text(std::string_view version) {
  return joined({"sinkmark ", version, "\n"});
}

// The usage line alone, with no lead and no problem named, under the same status as usage_problem.
Stop usage_failure() {
  return Stop(std::string(USAGE), Channel::standard_error, EXIT_USAGE);
}

Stop unknown_option(std::string_view option) {
  return usage_problem({"unknown option ", quote_token(option)});
}

Stop option_needs_file_name(std::string_view option) {
  return usage_problem({"option ", quote_token(option), " needs a file name"});
}

Stop option_needs_value(std::string_view option) {
  return usage_problem({"option ", quote_token(option), " needs a value"});
}

// The value is quoted as it was typed, so an empty one shows as "" and a stray blank or control
// character can be seen.
Stop limit_value_wrong(std::string_view option, std::int32_t most, std::string_view text) {
  return usage_problem({"option ", quote_token(option), " needs a whole number from 1 to ",
                        std::to_string(most), ", found ", quote_token(text)});
}

Stop option_given_twice(std::string_view option) {
  return usage_problem({"option ", quote_token(option), " given more than once"});
}

// The two literals after the option are joined by the compiler into one piece, so the blank at the
// end of the first is what separates the words.
Stop option_after_argument(std::string_view option) {
  return usage_problem({"option ", quote_token(option),
                        " after an argument: options come first, before the "
                        "six arguments"});
}

// Puts the name in front as line_at would, but through usage_problem, so the usage line follows
// and the run ends with the command line status.
Stop sinks_extension_wrong(std::string_view name, std::string_view extensions) {
  return usage_problem({name, ": the sinks file needs the extension ", extensions});
}

Stop sinks_name_without_base(std::string_view name) {
  return usage_problem({name, ": the sinks file needs a name before its extension"});
}

Stop geotiff_name_without_base(std::string_view name) {
  return usage_problem({name, ": the GeoTIFF raster needs a name before its extension"});
}

Stop sinks_extension_mixed_case(std::string_view name) {
  return usage_problem({name,
                        ": GDAL opens a shapefile by the extension .shp or .SHP only, "
                        "so the extension must be all in one case"});
}

Stop geotiff_extension_wrong(std::string_view name) {
  return usage_problem({name, ": the GeoTIFF raster needs the extension .tif or .tiff"});
}

// The token found is shown through quote_token, because the start of a binary file may hold bytes
// that would upset a terminal.
Stop neither_grid_nor_raster(std::string_view name, std::string_view token) {
  return failure_at({name}, {"neither a text grid nor a raster that GDAL reads (found ",
                             quote_token(token), ")"});
}

Stop gdal_module_not_loaded(std::string_view path, std::string_view reason) {
  return failure_at({path}, {"cannot load GDAL's module, which reads rasters and writes the "
                             "GeoTIFF and the sinks layers: ",
                             reason});
}

Stop raster_open_failure(std::string_view name, std::string_view reason) {
  return failure_at({name}, {"cannot read the raster: ", reason});
}

Stop raster_without_band(std::string_view name) {
  return failure_at({name}, {"the raster has no band"});
}

Stop raster_of_complex_values(std::string_view name) {
  return failure_at({name}, {"band 1 of the raster holds complex values, not elevations"});
}

// The terms arrive as finished text, so their number of digits and their separators are settled by
// the caller.
Stop raster_rotated(std::string_view name, std::string_view terms) {
  return failure_at({name}, {"the raster is rotated or sheared (geotransform ", terms,
                             "); sinkmark needs a grid whose rows run west to east"});
}

Stop raster_not_north_up(std::string_view name, std::string_view terms) {
  return failure_at({name}, {"the raster's rows do not run from north to south and west to east "
                             "(geotransform ",
                             terms, "); sinkmark needs a north-up grid"});
}

Stop raster_cells_not_square(std::string_view name, std::string_view width,
                             std::string_view height) {
  return failure_at({name}, {"the raster's cells are not square (", width, " wide, ", height,
                             " high); sinkmark needs square cells and a cellsize"});
}

Stop raster_read_failure(std::string_view name, int first_row, int last_row,
                         std::string_view reason) {
  return failure_at({name}, {"cannot read rows ", std::to_string(first_row), " to ",
                             std::to_string(last_row), " of the raster: ", reason});
}

// A phrase without lead or line end, to be set inside a message, such as "1 column and 3 rows from
// (0, 0) with cells of 10". The coordinates come as text, so no rounding happens here.
std::string raster_grid_text(std::uint64_t ncols, std::uint64_t nrows, std::string_view x,
                             std::string_view y, std::string_view cellsize) {
  return joined({counted(ncols, "column"), " and ", counted(nrows, "row"), " from (", x, ", ", y,
                 ") with cells of ", cellsize});
}

Stop stream_raster_on_other_grid(std::string_view name, std::string_view grid, std::string_view dem,
                                 std::string_view dem_grid) {
  return failure_at({name}, {"the stream raster's grid (", grid, ") is not the elevation grid's (",
                             dem_grid, " in ", dem, ")"});
}

// Adds a remark for earlier_file alone; any other value of leaves ends the message after the
// reason, unlike write_failure, which also has words for an incomplete file.
Stop geotiff_write_failure(std::string_view name, std::string_view reason, WriteLeaves leaves) {
  return failure_at({name}, {"cannot write the file: ", reason,
                             leaves == WriteLeaves::earlier_file
                                 ? "; an earlier file of that name is left as it was"
                                 : ""});
}

Stop geotiff_without_cells(std::string_view name, std::uint64_t ncols, std::uint64_t nrows) {
  return failure_at({name}, {"a GeoTIFF cannot hold a grid of ", counted(ncols, "column"), " and ",
                             counted(nrows, "row")});
}

// A wrong setting ends with the same status as a wrong command line, but the message has the
// line_at form with the variable as its place, and no usage line follows.
Stop setting_failure(std::string_view variable, std::size_t most, std::string_view text) {
  return Stop(line_at({variable}, {"expected a whole number from 1 to ", std::to_string(most),
                                   ", found ", quote_token(text)}),
              Channel::standard_error, EXIT_USAGE);
}

Stop dbf_date_beyond(std::string_view variable, std::string_view text) {
  return Stop(line_at({variable}, {quote_token(text),
                                   " is after 2155-12-31, the last date that a shapefile's .dbf "
                                   "holds"}),
              Channel::standard_error, EXIT_USAGE);
}

Stop time_setting_failure(std::string_view variable, std::string_view text) {
  return Stop(
      line_at({variable}, {"expected a whole number of seconds since 1970-01-01 UTC, found ",
                           quote_token(text)}),
      Channel::standard_error, EXIT_USAGE);
}

// Returns the line and not a Stop, so the caller decides where it goes and how the run ends.
std::string standard_output_failure(int error) {
  return line_at({"standard output"}, {"cannot write: ", std::strerror(error)});
}

// Two texts: the first goes to standard output without the lead, and the second, in the usual lead
// form, gives the system's reason. An error of 0 means that no reason is known and leaves the
// second empty.
Stop open_failure(const std::string& name, int error) {
  return Stop("Error Opening Input File, " + name + ".\n", Channel::standard_output, EXIT_STOPPED,
              error == 0 ? std::string() : line_at({name}, {std::strerror(error)}));
}

// Fixed wording on standard output, without lead or place, as in the first text of open_failure;
// the status is that of other stopped runs.
Stop allocation_failure() {
  return Stop("Cannot allocate memory for precip.\n", Channel::standard_output, EXIT_STOPPED);
}

// The place is a single ready-made piece here; the overload below builds "file:line" from its two
// parts.
Stop data_failure(std::string_view where, std::initializer_list<std::string_view> what) {
  return failure_at({where}, what);
}

Stop data_failure(std::string_view file, std::int64_t line,
                  std::initializer_list<std::string_view> what) {
  Digits room;
  return failure_at({file, ":", digits_of(line, room)}, what);
}

// std::strerror may reuse its buffer on a later call, so its text is copied into the message
// within this same expression.
Stop read_failure(std::string_view name, int error) {
  return failure_at({name}, {"cannot read the file: ", std::strerror(error)});
}

// DOING is the verb between "cannot" and "the file", so "write" gives "cannot write the file: "
// and then the system's reason.
Stop write_failure(std::string_view name, std::string_view doing, int error, WriteLeaves leaves) {
  std::string_view left;
  // Where neither case applies, left stays empty and the message ends with the system's reason.
  if (leaves == WriteLeaves::incomplete_file) left = "; the file is left incomplete";
  if (leaves == WriteLeaves::earlier_file)
    left = "; an earlier file of that name is left as it was";
  return failure_at({name}, {"cannot ", doing, " the file: ", std::strerror(error), left});
}

// Still a stop with the failure status, though the message tells the user that the file is in
// place.
Stop directory_sync_failure(std::string_view name, int error) {
  return failure_at(
      {name}, {"cannot sync its directory: ", std::strerror(error), "; the file is in place"});
}

Stop sinks_write_failure(std::string_view name, std::string_view reason) {
  return failure_at({name}, {"cannot write the sinks: ", reason});
}

Stop sinks_file_not_written(std::string_view name, std::string_view extension) {
  return failure_at({name}, {"cannot write the sinks: GDAL wrote no ", extension, " file"});
}

// Makes any bytes printable on one line: a token of a, tab, b comes out as "a\x09b" within its
// quotes. Bytes above 0x7e are escaped one by one, so a UTF-8 letter of two bytes becomes two
// escapes.
std::string quote_token(std::string_view token) {
  constexpr std::string_view hex = "0123456789abcdef";
  // Quotes, the cut mark, and at most four characters for each byte shown.
  constexpr std::size_t MARKS = 5;
  std::string text;
  // Five marks are two quotes and three dots, and an escape such as \x09 takes four characters, so
  // a token of 40 bytes or more reserves 5 + 4 * 40 = 165.
  text.reserve(MARKS + 4 * std::min(token.size(), QUOTED_LENGTH));
  text += '"';
  for (const char c : token.substr(0, QUOTED_LENGTH)) {
    // Where char is signed, a byte such as 0xc3 would be negative, and the shift below would then
    // index before the start of hex.
    const auto byte = static_cast<unsigned char>(c);
    // A backslash is doubled so that the four typed characters \x09 cannot be mistaken for an
    // escaped tab.
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      // The high four bits give the first digit and the low four the second: 0xc3 takes hex[12]
      // and hex[3], which is \xc3.
      text += "\\x";
      text += hex[byte >> 4];
      text += hex[byte & 0xf];
    }
  }
  // A token of exactly 40 bytes is complete and gets no dots; from 41 on they show that it was
  // cut.
  if (token.size() > QUOTED_LENGTH) text += "...";
  text += '"';
  return text;
}

// Just one of the two wordings is used: range matters for out_of_range, and expected for every
// other status. The result has no lead, place or line end, so elevation_problem can put a cell in
// front of it.
std::string number_problem(std::string_view token, NumberStatus status, const char* expected,
                           const char* range) {
  if (status == NumberStatus::out_of_range) {
    return joined({"the number ", quote_token(token), " is beyond the range of ", range});
  }
  return joined({"expected ", expected, ", found ", quote_token(token)});
}

// The plural is formed by adding s, so the noun must be one that allows it: "1 row", but "0 rows"
// and "2 rows".
std::string counted(std::uint64_t count, const char* noun) {
  return joined({std::to_string(count), " ", noun, count == 1 ? "" : "s"});
}

// Cells are numbered row by row from 0: cell 13 of a grid with 5 columns is row 13 / 5 = 2, column
// 13 % 5 = 3. ncols must not be 0.
std::string cell_label(std::uint64_t cell, std::uint64_t ncols) {
  return joined(
      {"cell (row ", std::to_string(cell / ncols), ", column ", std::to_string(cell % ncols), ")"});
}

// Takes the start of the field, not the whole of it, and quote_token may shorten that further, so
// the limit is stated as a number.
std::string field_too_long(std::string_view start, std::size_t limit) {
  return joined(
      {"a field of more than ", std::to_string(limit), " characters, ", quote_token(start)});
}

std::string cells_not_square(std::string_view keyword) {
  return joined({"found ", quote_token(keyword),
                 ", the grid's cells are not square (dx and dy); sinkmark needs square cells and "
                 "a cellsize"});
}

// The flags choose the outputs named as needing the cellsize. With both false the last choice
// would still name the GeoTIFF, so the wording presumes that at least one is set.
std::string cellsize_not_positive(std::string_view token, bool sinks, bool geotiff) {
  const std::string_view outputs = sinks && geotiff ? "the sinks file and the GeoTIFF need"
                                   : sinks          ? "the sinks file needs"
                                                    : "the GeoTIFF needs";
  return joined({outputs, " a cellsize above 0, found ", quote_token(token)});
}

// Joins the two helpers as "cell (row 2, column 3): " followed by the problem; the caller still
// has to add the file's name.
std::string elevation_problem(std::uint64_t cell, std::uint64_t ncols, std::string_view token,
                              NumberStatus status) {
  return joined(
      {cell_label(cell, ncols), ": ", number_problem(token, status, A_NUMBER, A_32_BIT_REAL)});
}

// The cell is the one whose number was expected, so its row and column show how far the values
// reached, next to the size that the header announced.
std::string values_end_early(std::uint64_t cell, std::uint64_t ncols, std::uint64_t nrows) {
  return joined({cell_label(cell, ncols),
                 ": expected a number, found the end of the file (the header announces ",
                 counted(nrows, "row"), " of ", counted(ncols, "column"), ")"});
}

Stop field_failure(std::string_view file, std::int64_t line, int number, std::string_view name,
                   std::string_view what) {
  // Two rooms, because both views are in use at once; with a shared one, the second number would
  // overwrite the digits of the first.
  Digits line_room;
  Digits field_room;
  return failure_at({file, ":", digits_of(line, line_room)},
                    {"field ", digits_of(number, field_room), " (", name, "): ", what});
}

std::string field_count_wrong(int expected, int found) {
  return joined({"expected ", std::to_string(expected), " fields, found ", std::to_string(found)});
}

// Column comes before row here, the reverse of cell_label, and both are signed, so a negative
// position is shown as it was given.
std::string outside_grid(std::uint64_t ncols, std::uint64_t nrows, std::int32_t col,
                         std::int32_t row) {
  return joined({"cell (column ", std::to_string(col), ", row ", std::to_string(row),
                 ") lies outside the grid of ", counted(ncols, "column"), " and ",
                 counted(nrows, "row")});
}

std::string id_below_one(std::int32_t id) {
  return joined({"segment id ", std::to_string(id), " is below 1"});
}

// A notice, not a stop: the text is returned and nothing is thrown. The place is one piece, so a
// line number has to be in it already, as file_line does.
std::string record_skipped(std::string_view where, std::string_view what) {
  return line_at({where}, {"record skipped: ", what});
}

// Picks the singular or plural itself, since the count is signed and counted() takes an unsigned
// one.
std::string records_skipped_in_all(std::string_view name, std::int64_t count) {
  return line_at({name},
                 {std::to_string(count), count == 1 ? " record" : " records", " skipped in all"});
}

// Notices of this kind have no "sinkmark: " lead and no place, but they do bring their line end,
// so the caller adds none.
std::string stream_lines_read(std::int64_t lines) {
  return joined({"Number of lines in the input streams files = ", std::to_string(lines), "\n"});
}

// The wording has colons and a comma, while road_final_location below has neither, so one search
// pattern does not fit both lines in a log.
std::string stream_final_location(std::int32_t col, std::int32_t row) {
  return joined(
      {"final location was col: ", std::to_string(col), ", row: ", std::to_string(row), "\n"});
}

std::string road_lines_read(std::int64_t lines) {
  return joined({"Number of lines in the input roads files = ", std::to_string(lines), "\n"});
}

std::string road_final_location(std::int32_t col, std::int32_t row, std::int32_t id) {
  return joined({"final location was col ", std::to_string(col), " row ", std::to_string(row),
                 " id ", std::to_string(id), "\n"});
}

std::string maximum_road_id(std::int32_t maxid) {
  return joined({"maximum road id number is ", std::to_string(maxid), "\n"});
}

std::string missing_segment_id(std::int32_t id) {
  return joined({"missing segment id #", std::to_string(id), "\n"});
}

namespace {

// The second line of a limit's stop where the command line set the limit:
// which option raises it, how far, and what more it then accepts; or, where
// the limit given is the most there is, that no run accepts more.
std::string option_to_raise(std::string_view option, std::int32_t given, std::int32_t most,
                            std::string_view accepts) {
  // Once the limit given has reached the most allowed, advice to raise it would lead nowhere, so
  // the text says that no run accepts more. With 8 given and 65535 the most, the advice below is
  // used.
  if (given >= most) {
    return joined(
        {option, " is at its most, ", std::to_string(most), "; no run accepts ", accepts, ".\n"});
  }
  // ACCEPTS follows "to accept" here and "no run accepts" above, so its wording must fit both, as
  // "larger ids" does.
  return joined({"Give a larger ", option, " (at most ", std::to_string(most), ") to accept ",
                 accepts, ".\n"});
}

}  // namespace

// The first line is the same either way; option_given changes just the second, from the fixed
// wording to the advice about the option. MOST is the limit in force in this run, not the highest
// that can be asked for.
Stop road_cell_limit(int most, bool option_given) {
  return stop_on_standard_error(joined(
      {"The number of roads per grid cell exceeds the defined maximum ", std::to_string(most), "\n",
       option_given ? option_to_raise("--max-roads-per-cell", most, MOST_ROADS_PER_CELL,
                                      "more records on one cell")
                    : "Change #define NUMROADS and recompile.\n"}));
}

// The first line does not show the limit, so MOST reaches the message only when option_given is
// set.
Stop segment_id_limit(std::int32_t most, bool option_given) {
  return stop_on_standard_error(joined(
      {"Number of road segments exceeds defined maximum.\n",
       option_given ? option_to_raise("--max-segment-id", most, MOST_SEGMENT_ID, "larger ids")
                    : "Edit #define MAXLINES and recompile.\n"}));
}

// AFTER is set directly behind the noun, so it must begin with its own blank or punctuation.
std::string more_not_listed(std::string_view file, std::uint64_t count, const char* noun,
                            std::string_view after) {
  return line_at({file}, {counted(count, noun), after});
}

std::string sinks_got(std::int32_t nsinks, std::int32_t maxid) {
  return joined({"Got the sinks for ", std::to_string(nsinks), " out of ", std::to_string(maxid),
                 " road segments.\n"});
}

std::string sinks_total(std::int32_t total) {
  return joined({"Total number of sinks = ", std::to_string(total), "\n"});
}

std::string no_sink_located(std::int32_t id) {
  return joined({"no sink located for segment ", std::to_string(id), "\n"});
}

std::string more_than_one_sink(std::int32_t id) {
  return joined({"more than one sink for segment ", std::to_string(id), "\n"});
}

Stop road_map_not_a_file(std::string_view name, std::string_view kind) {
  return failure_at({name}, {"the road map is read twice, so it must be a file, not ", kind});
}

Stop stale_sqlite_log(std::string_view log, std::string_view geopackage) {
  return failure_at({log}, {"an SQLite log of an earlier ", geopackage,
                            "; it would be applied to the new GeoPackage: remove it or choose "
                            "another name"});
}

Stop road_map_changed(std::string_view name) {
  return failure_at({name}, {"the file changed between its two readings"});
}

Stop map_changed_while_read(std::string_view name) {
  return failure_at({name}, {"the file changed while it was read"});
}

// The output comes first, as the place at the head of the line, and the input it would overwrite
// follows; swapping the pairs would still compile, since all four are string views.
Stop output_replaces_input(std::string_view output, std::string_view output_role,
                           std::string_view input, std::string_view input_role) {
  return failure_at({output}, {"the ", output_role, " would replace the ", input_role, " ", input,
                               "; no output is written"});
}

Stop output_is_output(std::string_view output, std::string_view output_role, std::string_view other,
                      std::string_view other_role) {
  return failure_at({output}, {"the ", output_role, " would be the ", other_role, " ", other,
                               "; no output is written"});
}

std::string projection_left_as_it_was(std::string_view name) {
  return line_at({name}, {"left as it was; it may not belong to this grid"});
}

std::string style_left_as_it_was(std::string_view name) {
  return line_at({name}, {"left as it was; it is not a style that sinkmark wrote"});
}

std::string sinks_projection_left_as_it_was(std::string_view name) {
  return line_at({name}, {"left as it was; it may not belong to these sinks"});
}

// OUTPUTS stands directly before "written without one", so it has to supply the words that make
// this a full clause. The text found is quoted and cut at 40 bytes, since a projection text can be
// long.
std::string crs_not_read(std::string_view name, std::string_view text, std::string_view outputs) {
  return line_at({name}, {"not a coordinate reference system that GDAL reads, found ",
                          quote_token(text), "; ", outputs, " written without one"});
}

// 1.23456 seconds for "road map" gives "sinkmark: timing: road map 1.235 s".
std::string phase_timing(std::string_view phase, double seconds) {
  std::array<char, 32> room;
  const int length = std::snprintf(room.data(), room.size(), "%.3f", seconds);
  // snprintf returns the length that it wanted to write, or a negative number on failure. The
  // clamp to 0 to 31 keeps the view inside the 32 characters of room and leaves out the
  // terminating null.
  const std::string_view figure(room.data(), static_cast<std::size_t>(std::clamp(
                                                 length, 0, static_cast<int>(room.size()) - 1)));
  return line_at({"timing"}, {phase, " ", figure, " s"});
}

std::string line_too_long(std::string_view start, std::size_t limit) {
  return joined(
      {"a line of more than ", std::to_string(limit), " characters, ", quote_token(start)});
}

// Has the lead but no line end, so the caller can go on with the same line. The percentage is
// shown as passed in and is not worked out from the total: "sinkmark: reading: 40% of 200 rows".
std::string progress_text(std::string_view what, int percent, std::uint64_t total,
                          std::string_view unit) {
  return joined(
      {LEAD, what, ": ", std::to_string(percent), "% of ", std::to_string(total), " ", unit});
}

}  // namespace sinkmark
