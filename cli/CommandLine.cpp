#include "cli/CommandLine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <CLI/CLI.hpp>

#include "analysis/CanopyAnalysis.h"
#include "cli/NameList.h"
#include "cli/Report.h"
#include "input/ZeroOption.h"
#include "util/NameQuoting.h"

namespace duroridu::cli {

const std::vector<FormatEntry>& Formats() {
  static const std::vector<FormatEntry> formats = {
      {Format::Text, "text",
       "the name, then the copied results\n(captions line and values line); the default", true, true},
      {Format::Csv, "csv", "", true, true},
      {Format::Json, "json",
       "one JSON document: an array with the full\nanalysis of each, each object written\nas soon as it is "
       "done",
       true, true},
      {Format::JsonLines, "jsonl", "the same objects, one per line (JSON Lines)", true, true},
      {Format::Measurements, "measurements", "the cells as a measurement file (one IMAGE)", false, true},
  };
  return formats;
}

namespace {

std::string CsvFormatHelp(bool photos) {
  return std::string(photos ? "file,x,lai,mla,records,error,openness,lxg1,\nlxg2,threshold,mask,lens,channel,"
                              "lai_lx (with\n--report "
                            : "file,x,lai,mla,records,error (with --report\n") +
         "the " + std::to_string(ReportCsvColumnCount()) + " columns of the analysis after them)";
}

// Lines after the first indented to the column after the longest name.
std::string Indented(const std::string& text, std::size_t column) {
  std::string result;
  for (char c : text) {
    result += c;
    if (c == '\n') result += std::string(column, ' ');
  }
  return result;
}

}  // namespace

std::string FormatHelp(bool photos) {
  std::size_t width = 0;
  for (const FormatEntry& entry : Formats())
    if (photos ? entry.Photos : entry.Files) width = std::max(width, std::string(entry.Name).size());
  std::string help;
  for (const FormatEntry& entry : Formats()) {
    if (!(photos ? entry.Photos : entry.Files)) continue;
    const std::string text = entry.Of == Format::Csv ? CsvFormatHelp(photos) : entry.Help;
    std::string name = entry.Name;
    name.resize(width + 2, ' ');
    help += (help.empty() ? "" : "\n") + name + Indented(text, width + 2);
  }
  return help;
}

std::optional<Format> FormatFromName(const std::string& name, bool photos) {
  for (const FormatEntry& entry : Formats())
    if ((photos ? entry.Photos : entry.Files) && name == entry.Name) return entry.Of;
  return std::nullopt;
}

std::string FormatNames(bool photos) {
  std::vector<std::string> names;
  for (const FormatEntry& entry : Formats())
    if (photos ? entry.Photos : entry.Files) names.emplace_back(entry.Name);
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text;
}

void AddOutputOptions(CLI::App& app, OutputSettings& output, bool photos) {
  app.add_option("--format", output.format, FormatHelp(photos))->type_name("FORMAT");
  app.add_flag("--quiet,-q", output.quiet,
               "No notes on standard error about skipped lines\nand stored values; warnings and errors are\n"
               "still written");
  app.add_flag("--no-header", output.noHeader, "CSV rows without the header line");
}

int UsageError(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", program.c_str(), message.c_str());
  return kExitUsage;
}

namespace {

// Help in the GNU order: the usage line first, then what the program does.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    return make_usage(app, name) + make_description(app) + make_positionals(app) + make_groups(app, mode) +
           make_subcommands(app, mode) + "\n" + make_footer(app);
  }
};

}  // namespace

void UseGnuHabits(CLI::App& app) {
  app.formatter(std::make_shared<HelpFormatter>());
  app.get_formatter()->column_width(26);
  // As GNU tools do, an option given twice takes its last value.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

namespace {

// Reads `argv` as the parser will: the first fault (ArgumentFault), and
// with `plain` a mark for each argument that is a name: no option, no
// option's value, or anything after the "--" that ends the options (whose
// own mark is `ending`).
enum class ArgumentKind : char { Option, Name, Ending };
std::string WalkArguments(const CLI::App& app, int argc, const char* const* argv,
                          std::vector<ArgumentKind>* plain) {
  if (plain != nullptr) plain->assign(static_cast<std::size_t>(argc), ArgumentKind::Option);
  const auto mark = [plain](int i, ArgumentKind kind) {
    if (plain != nullptr) (*plain)[static_cast<std::size_t>(i)] = kind;
  };
  for (int i = 1; i < argc; ++i) {
    const char* const argument = argv[i];
    const std::size_t size = std::strlen(argument);
    if (size == 2 && argument[0] == '-' && argument[1] == '-') {
      mark(i, ArgumentKind::Ending);
      for (++i; i < argc; ++i) mark(i, ArgumentKind::Name);
      break;
    }
    if (size < 2 || argument[0] != '-') {
      mark(i, ArgumentKind::Name);
      continue;
    }
    if (argument[1] == '-') {
      const char* const sign = std::strchr(argument, '=');
      const std::string name(argument, sign != nullptr ? static_cast<std::size_t>(sign - argument) : size);
      const CLI::Option* option = app.get_option_no_throw(name);
      if (option == nullptr) return "unrecognised option " + QuoteValue(argument);
      // Given "--name=" with nothing after the sign, CLI11 would take the
      // next argument as the value ("--zero= ignore FILE" running as
      // --zero=ignore).
      if (sign != nullptr && sign[1] == '\0' && option->get_items_expected_max() > 0)
        return name + ": the value is missing";
      // The values of options that take one are skipped, so
      // "--min-angle -5" stays a value.
      if (sign == nullptr && option->get_items_expected_max() > 0) ++i;
      continue;
    }
    // A cluster of short options: flags, or one that takes the rest or the
    // next argument as its value.
    for (std::size_t k = 1; k < size; ++k) {
      const CLI::Option* option = app.get_option_no_throw(std::string("-") + argument[k]);
      if (option == nullptr) return "unrecognised option " + QuoteValue(std::string("-") + argument[k]);
      if (option->get_items_expected_max() > 0) {
        if (k + 1 == size) ++i;
        break;
      }
    }
  }
  return std::string();
}

}  // namespace

std::string ArgumentFault(const CLI::App& app, int argc, const char* const* argv) {
  return WalkArguments(app, argc, argv, nullptr);
}

std::optional<int> ParseInto(CLI::App& app, int argc, const char* const* argv, const std::string& program,
                             std::vector<std::string>* names) {
  std::vector<ArgumentKind> kinds;
  const std::string fault = WalkArguments(app, argc, argv, names != nullptr ? &kinds : nullptr);
  if (!fault.empty()) return UsageError(program, fault);
  // The names go past the parser, which would take tens of thousands of
  // them one by one: it sees the options and their values only.
  std::vector<const char*> options;
  if (names != nullptr) {
    options.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
      const ArgumentKind kind = kinds[static_cast<std::size_t>(i)];
      if (kind == ArgumentKind::Option) {
        options.push_back(argv[i]);
      } else if (kind == ArgumentKind::Name) {
        names->emplace_back(argv[i]);
      }
    }
  }
  try {
    if (names != nullptr) {
      app.parse(static_cast<int>(options.size()), options.data());
    } else {
      app.parse(argc, argv);
    }
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // The parser's messages repeat arguments as given: their line breaks
    // and escapes are quoted away.
    return UsageError(program, EscapeControls(e.what()));
  }
  return std::nullopt;
}

namespace {

int UsageError(const std::string& message) {
  return cli::UsageError(kProgram, message);
}

// The command line as given: option values still as text.
struct CommandLine {
  std::string zero = "default";
  OutputSettings output;
  cli::AnalysisSettings analysis;
  std::vector<std::string> files;
  NameListOptions list;
};

std::string VersionText() {
  return std::string(kProgram) + " " + DURORIDU_VERSION +
         "\n"
         "Copyright (c) 2026 The Duroridu developers\n"
         "License: MIT <https://opensource.org/licenses/MIT>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.";
}

void DefineOptions(CLI::App& app, CommandLine& line) {
  UseGnuHabits(app);
  app.set_version_flag("-V,--version", VersionText(), "Print the version and exit");
  app.add_option("--zero", line.zero,
                 "What becomes of a zero transmittance:\n"
                 "default  store 0.000001 (the default)\n"
                 "ignore   leave the record out\n"
                 "VALUE    store VALUE, a number written as in\n"
                 "         a measurement file ('.' decimal point)\n"
                 "         that gives a transmittance in (0, 1]")
      ->type_name("WHAT");
  AddOutputOptions(app, line.output, false);
  cli::AddAnalysisOptions(app, line.analysis);
  app.add_option("FILE", line.files, "Measurement files; '-' reads standard input")->type_name("");
  AddNameListOptions(app, line.list, "FILE");
  app.footer(
      "Hemispherical photographs: duroridu-cli photo [OPTION]... IMAGE...\n"
      "analyses them as measurement files (duroridu-cli photo --help); several\n"
      "photos of a plot, or a campaign: duroridu-cli plot (--help).\n"
      "The sun's position: duroridu-cli sun; the light under the canopy from\n"
      "photographs: duroridu-cli light (each with --help).\n"
      "\n"
      "When an option is given more than once, the last one counts.\n"
      "Zero transmittances and skipped lines are reported on standard error as\n"
      "FILE:LINE: MESSAGE, failing files as duroridu-cli: FILE: MESSAGE.\n"
      "Exit status: 0 when every file gave a result, 1 when any did not, 2 on a\n"
      "usage error.");
}

// Reads the arguments into `line`; the exit status when the program is to
// end here (help, version, a usage error).
std::optional<int> ParseCommandLine(int argc, const char* const* argv, CLI::App& app, CommandLine& line) {
  DefineOptions(app, line);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(argc));
  if (const std::optional<int> status = ParseInto(app, argc, argv, kProgram, &names)) return status;
  // The parser saw no name, so line.files holds none.
  line.files = std::move(names);
  return std::nullopt;
}

// Checks the option values and turns them into `settings`; the exit status
// of a usage error.
std::optional<int> ValidateCommandLine(CommandLine& line, RunSettings& settings) {
  const std::optional<Format> format = FormatFromName(line.output.format, false);
  if (!format)
    return UsageError("--format: " + QuoteValue(line.output.format) + " is not " + FormatNames(false));
  settings.format = *format;
  settings.quiet = line.output.quiet;
  settings.header = !line.output.noHeader;

  std::string zeroError;
  const std::optional<ZeroChoice> zero = ParseZeroOption(line.zero, zeroError);
  if (!zero) return UsageError("--zero: " + zeroError);
  std::string analysisError;
  const std::optional<AnalysisOptions> analysisOptions =
      cli::MakeAnalysisOptions(line.analysis, analysisError);
  if (!analysisOptions) return UsageError(analysisError);
  if (const std::optional<std::string> error = CollectNames(line.list, "FILE", line.files))
    return UsageError(*error);
  for (const std::string& name : line.files) {
    if (name == "-" && isatty(STDIN_FILENO)) {
      return UsageError("'-' reads standard input, which is a terminal: pipe the measurements in");
    }
  }

  const bool json = settings.format == Format::Json || settings.format == Format::JsonLines;
  settings.report = line.analysis.report;
  settings.files = std::move(line.files);
  // The analysis runs when its figures are shown or records are selected;
  // otherwise the plain inversion does, and no draws are made.
  AnalysisOptions analysis = *analysisOptions;
  if (!settings.report && !json) analysis.Draws = 0;
  settings.pipeline.Zero = *zero;
  settings.pipeline.Analysis = analysis;
  settings.pipeline.Stage =
      settings.report || json || SelectsRecords(analysis) ? PipelineStage::Analyse : PipelineStage::Invert;
  return std::nullopt;
}

}  // namespace

std::optional<int> ParseArguments(int argc, const char* const* argv, RunSettings& settings) {
  CLI::App app{
      "Estimates the leaf angle parameter X, the leaf area index LAI and the mean leaf\n"
      "angle MLA from measurement files of light transmittance at several view angles.",
      kProgram};
  CommandLine line;
  if (const std::optional<int> status = ParseCommandLine(argc, argv, app, line)) return status;
  return ValidateCommandLine(line, settings);
}

}  // namespace duroridu::cli
