// The command line: options, then six positional arguments; or --help, or --version.
#include "app/command_line.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

#include "output/feature_geotiff.hpp"
#include "support/messages.hpp"
#include "support/sinks_format.hpp"
#include "support/text_case.hpp"

namespace sinkmark {

namespace {

// Turns the words of argv into a CommandLine. A scan for --help or --version runs first, and a hit
// returns before any option is checked, so a wrong option beside --help goes unreported. Otherwise
// the leading options are taken into RunArgs, and the index where they end decides which words are
// positional. Problems leave as exceptions, so the caller never receives half-filled arguments.
constexpr int ARGUMENTS = 6;
constexpr std::string_view END_OF_OPTIONS = "--";
constexpr std::string_view SINKS_OPTION = "--sinks";
constexpr std::string_view RASTER_OPTION = "--raster";
constexpr std::string_view MAX_SEGMENT_ID_OPTION = "--max-segment-id";
constexpr std::string_view MAX_ROADS_PER_CELL_OPTION = "--max-roads-per-cell";
constexpr std::string_view NO_PROGRESS_OPTION = "--no-progress";

// True for "--" alone as well, so take_options must test for the end of the options itself. A
// single dash, as in "-x", makes a positional argument.
bool is_option(std::string_view word) {
  return word.starts_with("--");
}

// --help or --version anywhere before the end of the options, the first of them.
Request text_asked_for(int argc, const char* const* argv) {
  // The comparison is by content, as one side is a string_view. Option values and positional words
  // are scanned too: "--sinks --help" asks for the help text.
  for (int next = 1; next < argc && argv[next] != END_OF_OPTIONS; ++next) {
    const std::string_view word = argv[next];
    if (word == "--help") return Request::help;
    if (word == "--version") return Request::version;
  }
  return Request::run;
}

void set_sinks_file(RunArgs& args, std::string_view name) {
  // An empty sinkfile stands for "not given yet", which is why an empty name is refused next: once
  // stored, it would look like no option at all.
  if (!args.sinkfile.empty()) throw option_given_twice(SINKS_OPTION);
  if (name.empty()) throw option_needs_file_name(SINKS_OPTION);
  const std::optional<SinksFormat> format = sinks_format(name);
  if (!format) throw sinks_extension_wrong(name, SINKS_EXTENSIONS);
  if (!has_base_name(name, *format)) throw sinks_name_without_base(name);
  if (!reopens_in_its_case(name, *format)) throw sinks_extension_mixed_case(name);
  // Name and format are stored together, after every check has passed, so a sinks file is never
  // set without its format.
  args.sinkfile = name;
  args.sinkformat = format;
}

void set_raster_file(RunArgs& args, std::string_view name) {
  if (!args.rasterfile.empty()) throw option_given_twice(RASTER_OPTION);
  if (name.empty()) throw option_needs_file_name(RASTER_OPTION);
  // Only the last path component counts: "out/.tif" gives ".tif", which is an extension with
  // nothing before it. The test precedes the extension check so that such a name gets its own
  // message.
  const std::string file = std::filesystem::path(name).filename().string();
  if (same_in_any_case(file, ".tif") || same_in_any_case(file, ".tiff")) {
    throw geotiff_name_without_base(name);
  }
  if (!is_geotiff_name(name)) throw geotiff_extension_wrong(name);
  args.rasterfile = name;
}

// A limit's value: a whole number from 1 to most.
std::int32_t limit_value(std::string_view option, std::string_view text, std::int32_t most) {
  std::int32_t value = 0;
  // The range is looked at only after a successful parse. Both ends are allowed: 1 and most pass,
  // 0 and most + 1 do not.
  if (parse_integer(text, value) != NumberStatus::ok || value < 1 || value > most) {
    throw limit_value_wrong(option, most, text);
  }
  return value;
}

// The value of an option that takes one, as "--option VALUE" or "--option=VALUE";
// false when the argument is not that option.
bool take_value(std::string_view option, std::string_view arg, int argc, const char* const* argv,
                int& next, std::string_view& value) {
  if (arg == option) {
    // The caller has already moved next past the option, so next == argc means that no word
    // follows. A word that does follow is taken as the value even when it starts with "--".
    if (next == argc) throw option_needs_value(option);
    value = argv[next++];
    return true;
  }
  // Equality was handled above, so arg is longer than option here and the index is in range. For
  // "--max-segment-id=50" the option has 16 characters: arg[16] is '=' and the value starts at 17.
  // "--max-segment-ids" fails on its 's' and is left to the later branches.
  if (!arg.starts_with(option) || arg[option.size()] != '=') return false;
  value = arg.substr(option.size() + 1);
  return true;
}

// Where the positional arguments begin, and whether "--" came before them.
struct Positional {
  int first = 1;
  bool after_end_of_options = false;
};

// Takes the options before the positional arguments.
Positional take_options(int argc, const char* const* argv, RunArgs& args) {
  Positional positional;
  // A reference, so each step here and inside take_value moves positional.first itself.
  int& next = positional.first;
  while (next < argc) {
    const std::string_view arg = argv[next];
    if (!is_option(arg)) break;
    // Stepping on before the word is examined leaves next at a possible value, and past "--" when
    // that ends the options.
    ++next;
    if (arg == END_OF_OPTIONS) {
      positional.after_end_of_options = true;
      break;
    }
    if (arg == SINKS_OPTION) {
      if (next == argc) throw option_needs_file_name(SINKS_OPTION);
      set_sinks_file(args, argv[next++]);
    } else if (arg.starts_with(SINKS_OPTION) && arg[SINKS_OPTION.size()] == '=') {
      set_sinks_file(args, arg.substr(SINKS_OPTION.size() + 1));
    } else if (arg == RASTER_OPTION) {
      if (next == argc) throw option_needs_file_name(RASTER_OPTION);
      set_raster_file(args, argv[next++]);
    } else if (arg.starts_with(RASTER_OPTION) && arg[RASTER_OPTION.size()] == '=') {
      set_raster_file(args, arg.substr(RASTER_OPTION.size() + 1));
    } else if (std::string_view value;
               take_value(MAX_SEGMENT_ID_OPTION, arg, argc, argv, next, value)) {
      args.max_segment_id = limit_value(MAX_SEGMENT_ID_OPTION, value, MOST_SEGMENT_ID);
    } else if (take_value(MAX_ROADS_PER_CELL_OPTION, arg, argc, argv, next, value)) {
      args.max_roads_per_cell = limit_value(MAX_ROADS_PER_CELL_OPTION, value, MOST_ROADS_PER_CELL);
    } else if (arg == NO_PROGRESS_OPTION) {
      args.progress = false;
    } else {
      throw unknown_option(arg);
    }
  }
  return positional;
}

// A wrong number of arguments: an option among them is named, as options come first.
[[noreturn]] void fail_argument_count(const char* const* first, const char* const* end,
                                      bool after_end_of_options) {
  // After "--" a word with leading dashes is a plain argument, so it is not blamed for the wrong
  // count.
  if (!after_end_of_options) {
    for (const char* const* word = first; word != end; ++word) {
      if (is_option(*word)) throw option_after_argument(*word);
    }
  }
  throw usage_failure();
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine command;
  command.request = text_asked_for(argc, argv);
  if (command.request != Request::run) return command;
  RunArgs& args = command.args;
  const Positional positional = take_options(argc, argv, args);
  const char* const* words = argv + positional.first;
  // With one option and its value before six arguments, argc is 9 and first is 3, which leaves 6.
  // An option-like word among exactly six is accepted as an argument.
  if (argc - positional.first != ARGUMENTS) {
    fail_argument_count(words, argv + argc, positional.after_end_of_options);
  }
  args.dem = words[0];
  args.streammap = words[1];
  args.roadmapin = words[2];
  args.roadmapout = words[3];
  args.streamheader = parse_count(words[4]);
  args.roadheader = parse_count(words[5]);
  return command;
}

}  // namespace sinkmark
