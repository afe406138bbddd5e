// duroridu-cli's command line: the options, their checks, help and version.
// Everything here is front end; the option values are read and checked by
// the core (input/ZeroOption.h, analysis/AnalysisOptionCheck.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "pipeline/Pipeline.h"

namespace duroridu::cli {

inline constexpr const char* kProgram = "duroridu-cli";
inline constexpr int kExitUsage = 2;

enum class Format { Text, Csv, Json, JsonLines, Measurements };

// The output formats, each described once: the --format help of both modes
// and their completion come from here.
struct FormatEntry {
  Format Of;
  const char* Name;
  const char* Help;  // lines of at most 44 characters after the name
  bool Files;        // offered in file mode
  bool Photos;       // offered in photo mode
};
const std::vector<FormatEntry>& Formats();
// The --format help of one mode.
std::string FormatHelp(bool photos);
// The format of that name in one mode, or no value.
std::optional<Format> FormatFromName(const std::string& name, bool photos);
// "text, csv, json or jsonl": the names one mode takes.
std::string FormatNames(bool photos);

// How the results are written, in both modes.
struct OutputSettings {
  std::string format = "text";
  bool quiet = false;     // --quiet: no notes about skipped lines and stored values
  bool noHeader = false;  // --no-header: CSV rows without the header line
};
// Adds --format, --quiet and --no-header to `app`.
void AddOutputOptions(CLI::App& app, OutputSettings& output, bool photos);

// What a run does, once the command line has been checked.
struct RunSettings {
  Format format = Format::Text;
  bool report = false;
  bool quiet = false;
  bool header = true;  // the CSV header line
  PipelineOptions pipeline;
  std::vector<std::string> files;
};

// The GNU habits of both modes: the usage line first in the help, the last
// of a repeated option counts.
void UseGnuHabits(CLI::App& app);

// A usage error as "PROGRAM: MESSAGE" and the hint to --help on standard
// error; the exit status 2.
int UsageError(const std::string& program, const std::string& message);

// The first argument before "--" that looks like an option but names none
// of `app`'s ("unrecognised option '--x'"), or the first option that takes
// a value given as "--name=" with nothing after the sign ("--name: the value
// is missing"; CLI11 would take the next argument); an empty text when all
// is well.
std::string ArgumentFault(const CLI::App& app, int argc, const char* const* argv);

// Checks (ArgumentFault) and parses `argv` into `app`; the exit status when
// `program` is to end here: after --help or --version (status 0) or a usage
// error, its message with control characters escaped (status 2). With
// `names`, the arguments that are neither options nor their values (and all
// after "--") are appended to it in order instead of going to `app`'s
// positional option, which then gets none: the same names, taken in one
// pass however many there are.
std::optional<int> ParseInto(CLI::App& app, int argc, const char* const* argv, const std::string& program,
                             std::vector<std::string>* names = nullptr);

// Reads and checks `argv` into `settings`. Gives the exit status when the
// program is to end here: after --help or --version (printed on standard
// output, status 0) or a usage error (reported on standard error, status 2).
std::optional<int> ParseArguments(int argc, const char* const* argv, RunSettings& settings);

}  // namespace duroridu::cli
