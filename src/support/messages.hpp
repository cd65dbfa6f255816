// The wording of everything the tool says: the command line's texts and
// usage errors, the log lines of each phase, the fatal messages of files and
// memory, the one style of every other stop and notice, and how a token is
// quoted. Texts that end a line carry their line end.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/numbers.hpp"
#include "support/stop.hpp"

namespace sinkmark {

// Writes a text to a stream as it is.
void write_text(std::FILE* stream, std::string_view text);

// The pieces of a message joined in one string, made with one allocation.
std::string joined(std::initializer_list<std::string_view> pieces);
// "FILE:LINE", where a notice or a stop is.
std::string file_line(std::string_view file, std::int64_t line);

// ---- The command line

inline constexpr std::string_view USAGE =
    "USAGE:  sinkmark [--sinks FILE] [--raster FILE] [--max-segment-id N] "
    "[--max-roads-per-cell N] [--no-progress] <dem> <stream map> <road map in> "
    "<road map out> <stream header> <road header>\n";
// The text of --help: the usage line, then the arguments, options, outputs and exit statuses.
std::string help_text();
// The text of --version.
std::string version_text(std::string_view version);

// A wrong command line: the usage line alone.
Stop usage_failure();
// A wrong command line: "sinkmark: PROBLEM", then the usage line.
Stop unknown_option(std::string_view option);
Stop option_needs_file_name(std::string_view option);
Stop option_given_twice(std::string_view option);
// An option that needs a value given as the last word, and a limit's value
// that is not a whole number from 1 to most.
Stop option_needs_value(std::string_view option);
Stop limit_value_wrong(std::string_view option, std::int32_t most, std::string_view text);
Stop option_after_argument(std::string_view option);
Stop sinks_extension_wrong(std::string_view name, std::string_view extensions);
// A sinks file name that is only an extension, and a shapefile's extension in mixed case.
Stop sinks_name_without_base(std::string_view name);
Stop sinks_extension_mixed_case(std::string_view name);
Stop geotiff_extension_wrong(std::string_view name);
Stop geotiff_name_without_base(std::string_view name);
// A setting of the environment that is not a whole number from 1 to most.
Stop setting_failure(std::string_view variable, std::size_t most, std::string_view text);
// A time of the environment that is not a whole number of seconds since the epoch.
Stop time_setting_failure(std::string_view variable, std::string_view text);
// A time after the last date that a shapefile's .dbf holds.
Stop dbf_date_beyond(std::string_view variable, std::string_view text);
// Text for standard output that could not be written.
std::string standard_output_failure(int error);

// ---- Stops on files and memory

// The fatal message of a file that cannot be opened or created, with the
// system's reason for standard error: errno at the call unless given, none for 0.
Stop open_failure(const std::string& name, int error = errno);
// The fatal message of storage that cannot be obtained.
Stop allocation_failure();
// A stop on a problem with the data or a file: "sinkmark: WHERE: WHAT", the
// WHAT given in pieces.
Stop data_failure(std::string_view where, std::initializer_list<std::string_view> what);
// The same at a line of a file: "sinkmark: FILE:LINE: WHAT". The stop is built
// from views alone, so that its thrower holds nothing to destroy on the way out.
Stop data_failure(std::string_view file, std::int64_t line,
                  std::initializer_list<std::string_view> what);
inline Stop data_failure(std::string_view where, std::string_view what) {
  return data_failure(where, {what});
}
// An input that cannot be read, with the system's reason.
Stop read_failure(std::string_view name, int error);
// What a failed write leaves behind, as its message says.
enum class WriteLeaves { unsaid, incomplete_file, earlier_file };
// An output that cannot be written: "cannot DOING the file: REASON" and what it leaves.
Stop write_failure(std::string_view name, std::string_view doing, int error, WriteLeaves leaves);
// The steps of writing an output that a failure names.
inline constexpr const char* WRITING = "write";
inline constexpr const char* REPLACING = "replace";
inline constexpr const char* READING_BACK = "read back";
inline constexpr const char* SYNCING = "sync";
inline constexpr const char* NAMING = "name";
inline constexpr const char* RESERVING = "reserve the space of";
// An output in place whose directory could not be synced.
Stop directory_sync_failure(std::string_view name, int error);
// Sinks that GDAL could not write, with its reason, or a file of them that it did not write.
Stop sinks_write_failure(std::string_view name, std::string_view reason);
Stop sinks_file_not_written(std::string_view name, std::string_view extension);
// The reason of a GDAL failure that left no message.
inline constexpr const char* GDAL_GIVES_NO_REASON = "GDAL gives no reason";
// The reason of a raster that GDAL cannot open, as it holds vector layers alone.
inline constexpr const char* RASTER_ONLY_VECTOR_LAYERS =
    "the file holds vector layers, not a raster";

// ---- Rasters, read and written through GDAL

// GDAL's module that could not be loaded, with the loader's reason.
Stop gdal_module_not_loaded(std::string_view path, std::string_view reason);
inline constexpr const char* GDAL_MODULE_MISSING = "No such file or directory";
inline constexpr const char* GDAL_MODULE_OF_ANOTHER_BUILD =
    "the module is of another build of sinkmark";

// A raster that GDAL identifies but cannot open, with GDAL's reason.
Stop raster_open_failure(std::string_view name, std::string_view reason);
Stop raster_without_band(std::string_view name);
Stop raster_of_complex_values(std::string_view name);
// A geotransform of no north-up grid of square cells; terms is its six terms' text.
Stop raster_rotated(std::string_view name, std::string_view terms);
Stop raster_not_north_up(std::string_view name, std::string_view terms);
Stop raster_cells_not_square(std::string_view name, std::string_view width,
                             std::string_view height);
// Rows of a raster that cannot be read, with GDAL's reason.
Stop raster_read_failure(std::string_view name, int first_row, int last_row,
                         std::string_view reason);
// A grid's size, origin and cell size, the reals as text, for the stop below.
std::string raster_grid_text(std::uint64_t ncols, std::uint64_t nrows, std::string_view x,
                             std::string_view y, std::string_view cellsize);
// A stream raster on another grid than the elevation grid dem's.
Stop stream_raster_on_other_grid(std::string_view name, std::string_view grid, std::string_view dem,
                                 std::string_view dem_grid);
// A GeoTIFF that GDAL could not write, with its reason and what it leaves.
Stop geotiff_write_failure(std::string_view name, std::string_view reason, WriteLeaves leaves);
Stop geotiff_without_cells(std::string_view name, std::uint64_t ncols, std::uint64_t nrows);

// ---- Numbers and tokens

// The kinds of number that a message expects.
inline constexpr const char* A_NUMBER = "a number";
inline constexpr const char* A_SIZE = "a whole number of 0 or more";
inline constexpr const char* A_32_BIT_INTEGER = "a 32-bit integer";
inline constexpr const char* A_32_BIT_REAL = "a 32-bit real";
inline constexpr const char* A_64_BIT_REAL = "a 64-bit real";

// The stop of an input that changed while it was read.
inline Stop changed_while_read(std::string_view name) {
  return data_failure(name, "the file changed while it was read; no output is written");
}

// A token in double quotes for a message, cut to a readable length: bytes that
// are not printable ASCII as \xNN and a backslash as \\, so that a binary file
// gives a readable line.
std::string quote_token(std::string_view token);
// What is wrong with a token that did not convert: "expected EXPECTED, found
// "TOKEN"", or for a number too large "the number "TOKEN" is beyond the range of RANGE".
std::string number_problem(std::string_view token, NumberStatus status, const char* expected,
                           const char* range);
// A count and its noun, singular for one: "1 row", "2 rows".
std::string counted(std::uint64_t count, const char* noun);
// "cell (row R, column C)" of a cell's row-major index.
std::string cell_label(std::uint64_t cell, std::uint64_t ncols);
// The message of a field longer than any field of an input may be.
std::string field_too_long(std::string_view start, std::size_t limit);
// The message of a map line longer than any field of an input may be.
std::string line_too_long(std::string_view start, std::size_t limit);

// ---- The elevation grid
// A file whose first header item holds the token, which no text grid holds.
Stop neither_grid_nor_raster(std::string_view name, std::string_view token);

inline constexpr std::string_view ELEVATION_BANNER =
    "reading in elev data and inverting nodata value\n";
// Each header item's number and keyword, as a message names it; whole, so
// that a stop on the header builds nothing before its message.
inline constexpr std::array<std::string_view, 6> HEADER_ITEM_LABELS = {
    "header item 1 (ncols): ",     "header item 2 (nrows): ",    "header item 3 (xllcorner): ",
    "header item 4 (yllcorner): ", "header item 5 (cellsize): ", "header item 6 (NODATA_value): "};
inline constexpr std::string_view FILE_ENDS_BEFORE_ITEM = "the file ends before it";
inline constexpr std::string_view FILE_ENDS_BEFORE_VALUE = "the file ends before its value";
// The fifth keyword dx, of a grid whose cells are not square.
std::string cells_not_square(std::string_view keyword);
// A cellsize of 0 or below, for the sinks file, the GeoTIFF or both.
std::string cellsize_not_positive(std::string_view token, bool sinks, bool geotiff);
// A grid value that is not a 32-bit real, at its cell.
std::string elevation_problem(std::uint64_t cell, std::uint64_t ncols, std::string_view token,
                              NumberStatus status);
// The values that end at a cell before the last that the header announces.
std::string values_end_early(std::uint64_t cell, std::uint64_t ncols, std::uint64_t nrows);

// ---- The empty layers

inline constexpr std::string_view CLEARING_BANNER =
    "Initializing stream and road locations and sinks to blank\n";
inline constexpr std::string_view ORIGIN_NOTICE =
    "We assume that the road and stream files have 0,0 as their top left corner \n";

// ---- The map records

// The names of the record fields that messages give.
inline constexpr const char* COLUMN_FIELD = "column";
inline constexpr const char* ROW_FIELD = "row";
inline constexpr const char* ID_FIELD = "id";
inline constexpr std::array<const char*, 4> REAL_FIELDS = {"first real", "second real",
                                                           "third real", "fourth real"};
inline constexpr std::string_view FIELD_MISSING = "missing, the line ends before it";
// A stop on a record field: "sinkmark: FILE:LINE: field NUMBER (NAME): WHAT",
// built from views alone.
Stop field_failure(std::string_view file, std::int64_t line, int number, std::string_view name,
                   std::string_view what);
// A road record of another number of fields.
std::string field_count_wrong(int expected, int found);
// The notice text of a record whose cell lies outside the grid.
std::string outside_grid(std::uint64_t ncols, std::uint64_t nrows, std::int32_t col,
                         std::int32_t row);
std::string id_below_one(std::int32_t id);
// The notice of a skipped record, at its line, and the total of a map's skipped records.
std::string record_skipped(std::string_view where, std::string_view what);
std::string records_skipped_in_all(std::string_view name, std::int64_t count);

// ---- The stream map

inline constexpr std::string_view STREAM_BANNER = "\nReading in stream locations...\n";
std::string stream_lines_read(std::int64_t lines);
inline constexpr std::string_view STREAM_MAP_END = "reached end of stream locations file\n";
std::string stream_final_location(std::int32_t col, std::int32_t row);

// ---- The road map

inline constexpr std::string_view ROAD_BANNER = "reading in road locations\n";
std::string road_lines_read(std::int64_t lines);
inline constexpr std::string_view ROAD_MAP_END = "reached end of road locations file\n";
std::string road_final_location(std::int32_t col, std::int32_t row, std::int32_t id);
std::string maximum_road_id(std::int32_t maxid);
std::string missing_segment_id(std::int32_t id);
// The stops of a cell with more road records than most, and of a segment id
// beyond the limit; where the command line set the limit, the second line
// names the option that raises it.
Stop road_cell_limit(int most, bool option_given);
Stop segment_id_limit(std::int32_t most, bool option_given);
// The line after the first few of a list of segment ids in the log, which
// says how many more there are: "sinkmark: FILE: N NOUNsAFTER".
std::string more_not_listed(std::string_view file, std::uint64_t count, const char* noun,
                            std::string_view after = "");

// ---- The sinks

inline constexpr std::string_view SINKS_BANNER =
    "Defining sinks over entire basin\n"
    "If road segment intersects stream channel then sink is at stream channel;\n"
    "otherwise sink is at minimum elevation\n";
std::string sinks_got(std::int32_t nsinks, std::int32_t maxid);
std::string sinks_total(std::int32_t total);

// ---- The outputs

// Its line end is followed by a blank, so the next line begins with one.
inline constexpr std::string_view OUTPUT_BANNER = "Writing new output file...\n ";
std::string no_sink_located(std::int32_t id);
std::string more_than_one_sink(std::int32_t id);
// The road map given as a pipe, and one that changed between its two readings.
Stop road_map_not_a_file(std::string_view name, std::string_view kind);
Stop road_map_changed(std::string_view name);
// A map whose record, bad at its first reading in chunks, is not at the next.
Stop map_changed_while_read(std::string_view name);
// A file that SQLite would apply to the GeoPackage of its name when it first opens it.
Stop stale_sqlite_log(std::string_view log, std::string_view geopackage);
// The roles of the inputs and outputs that a message names.
inline constexpr const char* ELEVATION_GRID_ROLE = "elevation grid";
inline constexpr const char* STREAM_MAP_ROLE = "stream map";
inline constexpr const char* ROAD_MAP_ROLE = "road map";
inline constexpr const char* PROJECTION_FILE_ROLE = "projection file";
inline constexpr const char* ELEVATION_GRID_FILE_ROLE = "elevation grid's file";
inline constexpr const char* STREAM_RASTER_FILE_ROLE = "stream raster's file";
inline constexpr const char* TAGGED_ROAD_MAP_ROLE = "tagged road map";
inline constexpr const char* FEATURE_RASTER_ROLE = "feature raster";
inline constexpr const char* GEOTIFF_RASTER_ROLE = "GeoTIFF raster";
inline constexpr const char* GEOTIFF_STYLE_ROLE = "GeoTIFF's style file";
inline constexpr const char* RASTER_PROJECTION_ROLE = "raster projection file";
inline constexpr const char* SINKS_FILE_ROLE = "sinks file";
inline constexpr const char* SINKS_PROJECTION_ROLE = "sinks projection file";
inline constexpr const char* SINKS_INDEX_ROLE = "sinks index file";
inline constexpr const char* SINKS_ATTRIBUTE_ROLE = "sinks attribute file";
inline constexpr const char* SINKS_TYPE_ROLE = "sinks type file";
// An output that would replace an input, or would be another output.
Stop output_replaces_input(std::string_view output, std::string_view output_role,
                           std::string_view input, std::string_view input_role);
Stop output_is_output(std::string_view output, std::string_view output_role, std::string_view other,
                      std::string_view other_role);
// An earlier raster projection file kept by a run whose grid has none, and
// an earlier projection file of the sinks kept by sinks without a CRS.
std::string projection_left_as_it_was(std::string_view name);
std::string sinks_projection_left_as_it_was(std::string_view name);
// A style file beside the GeoTIFF that this tool did not write.
std::string style_left_as_it_was(std::string_view name);
// A projection file whose text GDAL does not read as a CRS, and the outputs
// written without one, as one of the texts below says them.
std::string crs_not_read(std::string_view name, std::string_view text, std::string_view outputs);
inline constexpr const char* SINKS_ARE = "the sinks are";
inline constexpr const char* GEOTIFF_IS = "the GeoTIFF is";
inline constexpr const char* SINKS_AND_GEOTIFF_ARE = "the sinks and the GeoTIFF are";

// ---- Timing

// The phases that timing lines name.
inline constexpr const char* GRID_HEADER_PHASE = "grid header";
inline constexpr const char* ROAD_MAP_PHASE = "road map";
inline constexpr const char* ELEVATION_GRID_PHASE = "elevation grid";
inline constexpr const char* STREAM_MAP_PHASE = "stream map";
inline constexpr const char* SINK_LOCATION_PHASE = "sink location";
inline constexpr const char* TAGGED_ROAD_MAP_PHASE = "tagged road map";
inline constexpr const char* FEATURE_RASTER_PHASE = "feature raster";
inline constexpr const char* SINKS_FILE_PHASE = "sinks file";
inline constexpr const char* OUTPUTS_IN_PLACE_PHASE = "outputs in place";
std::string phase_timing(std::string_view phase, double seconds);

// ---- Progress

// The progress line of a phase: "sinkmark: WHAT: P% of TOTAL UNIT".
std::string progress_text(std::string_view what, int percent, std::uint64_t total,
                          std::string_view unit);
// The units of the grid's reading and of the raster's writing.
inline constexpr const char* CELLS_READ = "cells read";
inline constexpr const char* CELLS_WRITTEN = "cells written";

}  // namespace sinkmark
