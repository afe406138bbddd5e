// duroridu-cli: the canopy calculation from scripts.
//
//   duroridu-cli [--zero=default|ignore|VALUE] [--format=text|csv|json|jsonl]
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
#include "cli/StandardOutput.h"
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

// The name, then the two lines of "Copy results", each ended by a line
// feed; with --report the analysis after them.
std::string TextOf(const std::string& name, const PipelineOutcome& outcome, bool report) {
  const duroridu::TResultTriple& result = *outcome.Triple;
  std::string text = QuoteName(name) + "\nX-value" + std::string(5, ' ') + "LAI" + std::string(9, ' ') +
                     "Mean Leaf Angle\n" + duroridu::FormatFixed(result.X) + std::string(5, ' ') +
                     duroridu::FormatFixed(result.LAI) + std::string(9, ' ') +
                     duroridu::FormatFixed(result.MLA) + "\n";
  if (report && outcome.Report) text += duroridu::cli::ReportText(*outcome.Report) + "\n";
  return text;
}

std::string CsvRowOf(const std::string& name, const PipelineOutcome& outcome, bool report) {
  using duroridu::FormatRoundTrip;
  using duroridu::cli::CsvField;
  std::string row = CsvField(name) + ",";
  if (outcome.Ok()) {
    row += FormatRoundTrip(outcome.Triple->X) + "," + FormatRoundTrip(outcome.Triple->LAI) + "," +
           FormatRoundTrip(outcome.Triple->MLA) + ",";
  } else {
    row += ",,,";
  }
  row += std::to_string(outcome.Records) + "," + CsvField(outcome.Message);
  if (report) row += "," + duroridu::cli::ReportCsvCells(outcome.Report ? &*outcome.Report : nullptr);
  row += "\n";
  return row;
}

nlohmann::json JsonOf(const std::string& name, const PipelineOutcome& outcome) {
  return outcome.Report ? duroridu::ReportJson(name, *outcome.Report, outcome.Warnings)
                        : duroridu::FailedFileJson(name, outcome.Records, outcome.Message, outcome.Warnings);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", kProgram, message.c_str());
  return kExitUsage;
}

enum class Format { Text, Csv, Json, JsonLines };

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
                 "      analysis of each file, each object written\n"
                 "      as soon as its file is done\n"
                 "jsonl the same objects, one per line (JSON Lines)")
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
  } else if (line.format == "jsonl") {
    settings.format = Format::JsonLines;
  } else {
    return UsageError("--format: " + duroridu::QuoteValue(line.format) + " is not text, csv, json or jsonl");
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

  const bool json = settings.format == Format::Json || settings.format == Format::JsonLines;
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

// An object of the JSON array as the whole array would be written: every
// line indented by two more spaces (a JSON text holds no raw line feed
// inside its strings).
std::string JsonArrayItem(const nlohmann::json& object) {
  const std::string text = duroridu::JsonText(object);
  std::string item = "  ";
  item.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    item += text[i];
    if (text[i] == '\n') item += "  ";
  }
  return item;
}

// Writes the results of one file in the run's format; false when standard
// output cannot take them.
bool WriteOutcome(const RunSettings& settings, const std::string& name, const PipelineOutcome& outcome,
                  bool first, duroridu::cli::StandardOutput& out) {
  if (!outcome.Ok()) PrintError(name, outcome);
  switch (settings.format) {
    case Format::Json:
      // Each object as soon as it is done: the array is whole when the run
      // ends, and memory does not grow with the number of files.
      return out.Append(first ? "[\n" : ",\n") && out.Append(JsonArrayItem(JsonOf(name, outcome))) &&
             out.Commit();
    case Format::JsonLines:
      return out.Append(duroridu::JsonLine(JsonOf(name, outcome))) && out.Commit();
    case Format::Csv:
      PrintBoundWarning(name, outcome);
      return out.Append(CsvRowOf(name, outcome, settings.report)) && out.Commit();
    case Format::Text:
      PrintBoundWarning(name, outcome);
      return !outcome.Ok() || (out.Append(TextOf(name, outcome, settings.report)) && out.Commit());
  }
  return true;
}

// Runs every file and writes its results; the exit status.
int RunFiles(const RunSettings& settings) {
  duroridu::cli::StandardOutput out;
  out.InstallSignalHandlers();
  if (settings.format == Format::Csv &&
      !(out.Append(settings.report ? "file,x,lai,mla,records,error," + duroridu::cli::ReportCsvHeader() + "\n"
                                   : "file,x,lai,mla,records,error\n") &&
        out.Commit())) {
    return CannotWrite();
  }
  PipelineOutcome outcome;
  bool allGood = true;
  bool first = true;
  for (const std::string& name : settings.files) {
    duroridu::RunPipeline(duroridu::MeasurementSource::FromArgument(name), settings.pipeline, outcome);
    PrintNotes(name, outcome);
    allGood = allGood && outcome.Ok();
    if (!WriteOutcome(settings, name, outcome, first, out)) return CannotWrite();
    first = false;
  }
  if (settings.format == Format::Json && !out.Append("\n]\n")) return CannotWrite();
  if (!out.Flush()) return CannotWrite();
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
