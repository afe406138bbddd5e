// duroridu-cli: the canopy calculation from scripts.
//
//   duroridu-cli [--zero=default|ignore|VALUE] [--format=text|csv|json]
//                [--report] [analysis options] FILE...
//
// Each file is read into the measurement table as "Read Initial File" does
// and inverted as "CACULATE NOW!" does; with --report, --format=json or a
// selection of records, the canopy analysis (cli/Report.h) runs instead,
// whose triple is the same inversion's on the records it uses. The questions
// the reader would put to the user are answered from the options and
// reported on standard error; nothing is ever asked.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/CanopyAnalysis.h"
#include "analysis/ReportJson.h"
#include "cli/Output.h"
#include "cli/Report.h"
#include "input/ZeroOption.h"
#include "pipeline/Pipeline.h"
#include "util/ExtendedArithmetic.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace {

using duroridu::PipelineOutcome;
using duroridu::QuoteName;

constexpr const char* kProgram = "duroridu-cli";
constexpr int kExitUsage = 2;

// The reader's notes of a file, as "FILE:LINE: ..." on standard error.
void PrintNotes(const std::string& name, const PipelineOutcome& outcome) {
  const std::string quoted = QuoteName(name);
  for (const duroridu::ReaderWarning& note : outcome.Notes) {
    std::fprintf(stderr, "%s:%d: %s\n", quoted.c_str(), note.Line, note.Text.c_str());
  }
}

// A file that gave no result, as "duroridu-cli: FILE: MESSAGE" on standard
// error (the CSV and JSON error fields hold the bare message).
void PrintError(const std::string& name, const PipelineOutcome& outcome) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, QuoteName(name).c_str(), outcome.Message.c_str());
}

// A triple whose X sits at an end of the search interval is a limit: said
// on standard error in text and CSV, where no field carries it (JSON has
// x_at_bound).
void PrintBoundWarning(const std::string& name, const PipelineOutcome& outcome) {
  if (!outcome.Ok() || !outcome.XAtBound) return;
  std::fprintf(
      stderr,
      "%s: %s: warning: X = %s is at the edge of the search interval 0.1 to 10: X, LAI and MLA "
      "are limits, not estimates\n",
      kProgram, QuoteName(name).c_str(),
      duroridu::FormatNumber(outcome.Triple->X, {duroridu::NumberFormat::Style::General, 6, '.'}).c_str());
}

void PrintText(const std::string& name, const PipelineOutcome& outcome, bool report) {
  if (!outcome.Ok()) {
    PrintError(name, outcome);
    return;
  }
  const duroridu::TResultTriple& result = *outcome.Triple;
  // The two lines of "Copy results", each ended by a line feed.
  const std::string captions =
      "X-value" + std::string(5, ' ') + "LAI" + std::string(9, ' ') + "Mean Leaf Angle";
  const std::string values = duroridu::FormatFixed(result.X) + std::string(5, ' ') +
                             duroridu::FormatFixed(result.LAI) + std::string(9, ' ') +
                             duroridu::FormatFixed(result.MLA);
  std::printf("%s\n%s\n%s\n", QuoteName(name).c_str(), captions.c_str(), values.c_str());
  if (report && outcome.Report) {
    duroridu::cli::PrintReport(stdout, *outcome.Report);
    std::printf("\n");
  }
}

void PrintCsv(const std::string& name, const PipelineOutcome& outcome, bool report) {
  using duroridu::FormatRoundTrip;
  using duroridu::cli::CsvField;
  std::string row = CsvField(name) + ",";
  if (outcome.Ok()) {
    row += FormatRoundTrip(outcome.Triple->X) + "," + FormatRoundTrip(outcome.Triple->LAI) + "," +
           FormatRoundTrip(outcome.Triple->MLA) + ",";
  } else {
    row += ",,,";
    PrintError(name, outcome);
  }
  row += std::to_string(outcome.Records) + "," + CsvField(outcome.Message);
  if (report) row += "," + duroridu::cli::ReportCsvCells(outcome.Report ? &*outcome.Report : nullptr);
  row += "\n";
  std::fputs(row.c_str(), stdout);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", kProgram, message.c_str());
  return kExitUsage;
}

enum class Format { Text, Csv, Json };

// The command line as given: option values still as text.
struct CommandLine {
  std::string zero = "default";
  std::string format = "text";
  duroridu::cli::AnalysisSettings analysis;
  std::vector<std::string> files;
};

// What a run does, once the command line has been checked.
struct RunSettings {
  Format format = Format::Text;
  bool report = false;
  duroridu::PipelineOptions pipeline;
  std::vector<std::string> files;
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
                 "      analysis of each file")
      ->type_name("FORMAT");
  duroridu::cli::AddAnalysisOptions(app, line.analysis);
  app.add_option("FILE", line.files, "Measurement files; '-' reads standard input")
      ->required()
      ->type_name("");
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
std::optional<int> ParseCommandLine(int argc, char** argv, CLI::App& app, CommandLine& line) {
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
  const std::string withoutValue = duroridu::cli::AnalysisOptionWithoutValue(argc, argv);
  if (!withoutValue.empty()) return UsageError(withoutValue + ": the value is missing");
  const std::string unrecognised = UnrecognisedOption(app, argc, argv);
  if (!unrecognised.empty()) return UsageError("unrecognised option " + duroridu::QuoteValue(unrecognised));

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
    return UsageError(duroridu::EscapeControls(e.what()));
  }
  return std::nullopt;
}

// Checks the option values and turns them into `settings`; the exit status
// of a usage error.
std::optional<int> ValidateCommandLine(const CommandLine& line, RunSettings& settings) {
  if (line.format == "text") {
    settings.format = Format::Text;
  } else if (line.format == "csv") {
    settings.format = Format::Csv;
  } else if (line.format == "json") {
    settings.format = Format::Json;
  } else {
    return UsageError("--format: " + duroridu::QuoteValue(line.format) + " is not text, csv or json");
  }

  std::string zeroError;
  const std::optional<duroridu::ZeroChoice> zero = duroridu::ParseZeroOption(line.zero, zeroError);
  if (!zero) return UsageError("--zero: " + zeroError);
  std::string analysisError;
  const std::optional<duroridu::AnalysisOptions> analysisOptions =
      duroridu::cli::MakeAnalysisOptions(line.analysis, analysisError);
  if (!analysisOptions) return UsageError(analysisError);
  for (const std::string& name : line.files) {
    if (name == "-" && isatty(STDIN_FILENO)) {
      return UsageError("'-' reads standard input, which is a terminal: pipe the measurements in");
    }
  }

  const bool json = settings.format == Format::Json;
  settings.report = line.analysis.report;
  settings.files = line.files;
  // The analysis runs when its figures are shown or records are selected;
  // otherwise the plain inversion does, and no draws are made.
  duroridu::AnalysisOptions analysis = *analysisOptions;
  if (!settings.report && !json) analysis.Draws = 0;
  settings.pipeline.Zero = *zero;
  settings.pipeline.Analysis = analysis;
  settings.pipeline.Stage = settings.report || json || duroridu::SelectsRecords(analysis)
                                ? duroridu::PipelineStage::Analyse
                                : duroridu::PipelineStage::Invert;
  return std::nullopt;
}

int CannotWrite() {
  std::fprintf(stderr, "%s: cannot write the results: %s\n", kProgram, std::strerror(errno));
  return 1;
}

// Writes the results of one file in the run's format (JSON is gathered
// into `document`); false when standard output cannot take them.
bool WriteOutcome(const RunSettings& settings, const std::string& name, const PipelineOutcome& outcome,
                  nlohmann::json& document) {
  switch (settings.format) {
    case Format::Json:
      if (!outcome.Ok()) PrintError(name, outcome);
      document.push_back(outcome.Report ? duroridu::ReportJson(name, *outcome.Report, outcome.Warnings)
                                        : duroridu::FailedFileJson(name, outcome.Records, outcome.Message,
                                                                   outcome.Warnings));
      return true;
    case Format::Csv:
      PrintBoundWarning(name, outcome);
      PrintCsv(name, outcome, settings.report);
      break;
    case Format::Text:
      PrintBoundWarning(name, outcome);
      PrintText(name, outcome, settings.report);
      break;
  }
  // Keep standard output and the reports on standard error in step, and
  // stop at once when the results cannot be written.
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// Runs every file and writes its results; the exit status.
int RunFiles(const RunSettings& settings) {
  const bool json = settings.format == Format::Json;
  if (settings.format == Format::Csv) {
    std::fputs(settings.report
                   ? ("file,x,lai,mla,records,error," + duroridu::cli::ReportCsvHeader() + "\n").c_str()
                   : "file,x,lai,mla,records,error\n",
               stdout);
  }
  PipelineOutcome outcome;
  nlohmann::json document = nlohmann::json::array();
  bool allGood = true;
  for (const std::string& name : settings.files) {
    duroridu::RunPipeline(duroridu::MeasurementSource::FromArgument(name), settings.pipeline, outcome);
    PrintNotes(name, outcome);
    allGood = allGood && outcome.Ok();
    if (!WriteOutcome(settings, name, outcome, document)) return CannotWrite();
  }
  if (json && (std::fputs(duroridu::JsonText(document).c_str(), stdout) == EOF || std::fflush(stdout) != 0 ||
               std::ferror(stdout))) {
    return CannotWrite();
  }
  return allGood ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  duroridu::SetUpFloatingPoint();
  CLI::App app{
      "Estimates the leaf angle parameter X, the leaf area index LAI and the mean leaf\n"
      "angle MLA from measurement files of light transmittance at several view angles.",
      kProgram};
  CommandLine line;
  if (const std::optional<int> status = ParseCommandLine(argc, argv, app, line)) return *status;
  RunSettings settings;
  if (const std::optional<int> status = ValidateCommandLine(line, settings)) return *status;
  return RunFiles(settings);
}
