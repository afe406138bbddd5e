#include "cli/CommandLine.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

#include <CLI/CLI.hpp>

#include "analysis/CanopyAnalysis.h"
#include "cli/NameList.h"
#include "cli/Report.h"
#include "input/ZeroOption.h"
#include "util/NameQuoting.h"

namespace duroridu::cli {

namespace {

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", kProgram, message.c_str());
  return kExitUsage;
}

// The command line as given: option values still as text.
struct CommandLine {
  std::string zero = "default";
  std::string format = "text";
  cli::AnalysisSettings analysis;
  std::vector<std::string> files;
  NameListOptions list;
};

// Help in the GNU order: the usage line first, then what the program does.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    return make_usage(app, name) + make_description(app) + make_positionals(app) + make_groups(app, mode) +
           make_subcommands(app, mode) + "\n" + make_footer(app);
  }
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
  app.formatter(std::make_shared<HelpFormatter>());
  app.get_formatter()->column_width(26);
  // As GNU tools do, an option given twice takes its last value.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_version_flag("-V,--version", VersionText(), "Print the version and exit");
  app.add_option("--zero", line.zero,
                 "What becomes of a zero transmittance:\n"
                 "default  store 0.000001 (the default)\n"
                 "ignore   leave the record out\n"
                 "VALUE    store VALUE, a number written as in\n"
                 "         a measurement file ('.' decimal point)\n"
                 "         that gives a transmittance in (0, 1]")
      ->type_name("WHAT");
  app.add_option("--format", line.format,
                 "text  file name, then the copied results\n"
                 "      (captions line and values line); the default\n"
                 "csv   file,x,lai,mla,records,error (with --report\n"
                 "      13 columns of the analysis after them)\n"
                 "json  one JSON document: an array with the full\n"
                 "      analysis of each file, each object written\n"
                 "      as soon as its file is done\n"
                 "jsonl the same objects, one per line (JSON Lines)")
      ->type_name("FORMAT");
  cli::AddAnalysisOptions(app, line.analysis);
  app.add_option("FILE", line.files, "Measurement files; '-' reads standard input")->type_name("");
  AddNameListOptions(app, line.list, "FILE");
  app.footer(
      "When an option is given more than once, the last one counts.\n"
      "Zero transmittances and skipped lines are reported on standard error as\n"
      "FILE:LINE: MESSAGE, failing files as duroridu-cli: FILE: MESSAGE.\n"
      "Exit status: 0 when every file gave a result, 1 when any did not, 2 on a\n"
      "usage error.");
}

// The first argument before "--" that looks like an option but names none
// of `app`'s, or an empty text. The values of options that take one are
// skipped, so "--min-angle -5" stays a value.
std::string UnrecognisedOption(const CLI::App& app, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") break;
    if (argument.size() < 2 || argument[0] != '-') continue;
    if (argument[1] == '-') {
      const std::size_t equals = argument.find('=');
      const CLI::Option* option = app.get_option_no_throw(argument.substr(0, equals));
      if (option == nullptr) return argument;
      if (equals == std::string::npos && option->get_items_expected_max() > 0) ++i;
      continue;
    }
    // A cluster of short options: flags, or one that takes the rest or the
    // next argument as its value.
    for (std::size_t k = 1; k < argument.size(); ++k) {
      const CLI::Option* option = app.get_option_no_throw(std::string("-") + argument[k]);
      if (option == nullptr) return std::string("-") + argument[k];
      if (option->get_items_expected_max() > 0) {
        if (k + 1 == argument.size()) ++i;
        break;
      }
    }
  }
  return std::string();
}

// Reads the arguments into `line`; the exit status when the program is to
// end here (help, version, a usage error).
std::optional<int> ParseCommandLine(int argc, const char* const* argv, CLI::App& app, CommandLine& line) {
  DefineOptions(app, line);
  // Given "--zero=" with nothing after the sign, CLI11 would take the next
  // argument as the value ("--zero= ignore FILE" running as --zero=ignore).
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") break;
    if (argument == "--zero=" || argument == "--format=") {
      return UsageError(argument.substr(0, argument.size() - 1) + ": the value is missing");
    }
  }
  const std::string withoutValue = cli::AnalysisOptionWithoutValue(argc, argv);
  if (!withoutValue.empty()) return UsageError(withoutValue + ": the value is missing");
  const std::string unrecognised = UnrecognisedOption(app, argc, argv);
  if (!unrecognised.empty()) return UsageError("unrecognised option " + QuoteValue(unrecognised));

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // The parser's messages repeat arguments as given: their line breaks
    // and escapes are quoted away.
    return UsageError(EscapeControls(e.what()));
  }
  return std::nullopt;
}

// Checks the option values and turns them into `settings`; the exit status
// of a usage error.
std::optional<int> ValidateCommandLine(CommandLine& line, RunSettings& settings) {
  if (line.format == "text") {
    settings.format = Format::Text;
  } else if (line.format == "csv") {
    settings.format = Format::Csv;
  } else if (line.format == "json") {
    settings.format = Format::Json;
  } else if (line.format == "jsonl") {
    settings.format = Format::JsonLines;
  } else {
    return UsageError("--format: " + QuoteValue(line.format) + " is not text, csv, json or jsonl");
  }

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
