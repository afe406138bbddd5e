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
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/CanopyAnalysis.h"
#include "analysis/ReportJson.h"
#include "cli/NameQuoting.h"
#include "cli/Output.h"
#include "cli/Report.h"
#include "cli/ScriptQuestions.h"
#include "cli/ZeroOption.h"
#include "input/MeasurementFile.h"
#include "input/MeasurementReader.h"
#include "model/CanopyInversion.h"
#include "util/ExtendedArithmetic.h"
#include "util/FloatingPoint.h"
#include "util/NumberText.h"

namespace {

using duroridu::cli::QuoteName;
using duroridu::cli::ScriptQuestions;
using duroridu::cli::ZeroChoice;

constexpr const char* kProgram = "duroridu-cli";
constexpr int kExitUsage = 2;

struct FileOutcome {
  bool ok = false;
  duroridu::TResultTriple result;
  int records = 0;
  std::string error;
  std::optional<duroridu::CanopyReport> analysis;  // with --report, json or a selection
  std::vector<duroridu::ReaderWarning> warnings;
};

FileOutcome RunFile(const std::string& name, const ZeroChoice& zero,
                    const duroridu::AnalysisOptions* analysis, duroridu::TMeasurementTable& table) {
  FileOutcome outcome;
  ScriptQuestions questions(QuoteName(name), zero, stderr);
  try {
    duroridu::ClearMeasurements(table);
    duroridu::MeasurementFile file = name == "-" ? duroridu::MeasurementFile::FromDescriptor(0, false)
                                                 : duroridu::MeasurementFile::Open(name);
    duroridu::ReadMeasurements(file, questions, table);
    // The window's "Read Initial File first!!!" names a button this tool
    // does not have.
    if (table.MeasurementCount == 0) throw duroridu::CommandError("no records in " + QuoteName(name));
    if (analysis) {
      outcome.analysis = duroridu::AnalyseCanopy(table, *analysis);
      outcome.ok = outcome.analysis->Triple.has_value();
      if (outcome.ok) outcome.result = *outcome.analysis->Triple;
      outcome.error = outcome.analysis->Error.value_or("");
    } else if (const duroridu::TInversionOutcome inversion = duroridu::InvertCanopy(table);
               inversion.Result) {
      outcome.ok = true;
      outcome.result = *inversion.Result;
    } else {
      outcome.error = inversion.NoResultMessage;
    }
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  outcome.records = table.MeasurementCount;
  outcome.warnings = questions.Warnings();
  return outcome;
}

void PrintText(const std::string& name, const FileOutcome& outcome, bool report) {
  if (!outcome.ok) {
    std::fprintf(stderr, "%s: error: %s\n", QuoteName(name).c_str(), outcome.error.c_str());
    return;
  }
  // The two lines of "Copy results", each ended by a line feed.
  const std::string captions =
      "X-value" + std::string(5, ' ') + "LAI" + std::string(9, ' ') + "Mean Leaf Angle";
  const std::string values = duroridu::FormatFixed(outcome.result.X) + std::string(5, ' ') +
                             duroridu::FormatFixed(outcome.result.LAI) + std::string(9, ' ') +
                             duroridu::FormatFixed(outcome.result.MLA);
  std::printf("%s\n%s\n%s\n", QuoteName(name).c_str(), captions.c_str(), values.c_str());
  if (report && outcome.analysis) {
    duroridu::cli::PrintReport(stdout, *outcome.analysis);
    std::printf("\n");
  }
}

void PrintCsv(const std::string& name, const FileOutcome& outcome, bool report) {
  using duroridu::cli::CsvField;
  using duroridu::cli::CsvNumber;
  std::string row = CsvField(name) + ",";
  if (outcome.ok) {
    row += CsvNumber(outcome.result.X) + "," + CsvNumber(outcome.result.LAI) + "," +
           CsvNumber(outcome.result.MLA) + ",";
  } else {
    row += ",,,";
    std::fprintf(stderr, "%s: error: %s\n", QuoteName(name).c_str(), outcome.error.c_str());
  }
  row += std::to_string(outcome.records) + "," + CsvField(outcome.error);
  if (report) row += "," + duroridu::cli::ReportCsvCells(outcome.analysis ? &*outcome.analysis : nullptr);
  row += "\n";
  std::fputs(row.c_str(), stdout);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", kProgram, message.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  duroridu::SetUpFloatingPoint();
  CLI::App app{
      "Estimates the leaf angle parameter X, the leaf area index LAI and the mean leaf\n"
      "angle MLA from measurement files of light transmittance at several view angles.",
      kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + DURORIDU_VERSION,
                       "Print the version and exit");
  std::string zeroArgument = "default";
  std::string format = "text";
  std::vector<std::string> files;
  app.get_formatter()->column_width(26);
  app.add_option("--zero", zeroArgument,
                 "What becomes of a zero transmittance:\n"
                 "default  store 0.000001 (the default)\n"
                 "ignore   leave the record out\n"
                 "VALUE    store VALUE, a number written as in\n"
                 "         a measurement file ('.' decimal point)\n"
                 "         that gives a transmittance in (0, 1]")
      ->type_name("WHAT");
  app.add_option("--format", format,
                 "text  file name, then the copied results\n"
                 "      (captions line and values line); the default\n"
                 "csv   file,x,lai,mla,records,error (with --report\n"
                 "      13 columns of the analysis after them)\n"
                 "json  one JSON document: an array with the full\n"
                 "      analysis of each file")
      ->check(CLI::IsMember({"text", "csv", "json"}).description(""))
      ->type_name("FORMAT");
  duroridu::cli::AnalysisSettings analysisSettings;
  duroridu::cli::AddAnalysisOptions(app, analysisSettings);
  app.add_option("FILE", files, "Measurement files; '-' reads standard input")->required()->type_name("");
  app.footer(
      "Zero transmittances, skipped lines and failing files are reported on standard\n"
      "error as FILE:LINE: ... and FILE: error: ...\n"
      "Exit status: 0 when every file gave a result, 1 when any did not, 2 on a\n"
      "usage error.");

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

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(e.what());
  }

  std::string zeroError;
  const std::optional<ZeroChoice> zero = duroridu::cli::ParseZeroOption(zeroArgument, zeroError);
  if (!zero) return UsageError("--zero: " + zeroError);
  // A replacement that is no transmittance once stored as a double would
  // give a division by zero (1e-999 becomes 0) or a result without meaning.
  if (zero->kind == ZeroChoice::Kind::Value && !(zero->value > 0.0 && zero->value <= 1.0)) {
    return UsageError("--zero: '" + zeroArgument + "' is stored as " + duroridu::cli::CsvNumber(zero->value) +
                      ", which is no transmittance in (0, 1]");
  }
  std::string analysisError;
  const std::optional<duroridu::AnalysisOptions> analysisOptions =
      duroridu::cli::MakeAnalysisOptions(analysisSettings, analysisError);
  if (!analysisOptions) return UsageError(analysisError);
  for (const std::string& name : files) {
    if (name == "-" && isatty(STDIN_FILENO)) {
      return UsageError("'-' reads standard input, which is a terminal: pipe the measurements in");
    }
  }

  const bool csv = format == "csv";
  const bool json = format == "json";
  const bool report = analysisSettings.report;
  if (csv) {
    std::fputs(report ? ("file,x,lai,mla,records,error," + duroridu::cli::ReportCsvHeader() + "\n").c_str()
                      : "file,x,lai,mla,records,error\n",
               stdout);
  }
  // The analysis runs when its figures are shown or records are selected;
  // otherwise the plain inversion does, and no draws are made.
  duroridu::AnalysisOptions analysis = *analysisOptions;
  if (!report && !json) analysis.Draws = 0;
  const bool analyse = report || json || duroridu::cli::SelectsRecords(analysis);

  duroridu::TMeasurementTable table;
  nlohmann::json document = nlohmann::json::array();
  bool allGood = true;
  for (const std::string& name : files) {
    const FileOutcome outcome = RunFile(name, *zero, analyse ? &analysis : nullptr, table);
    allGood = allGood && outcome.ok;
    if (json) {
      if (!outcome.ok)
        std::fprintf(stderr, "%s: error: %s\n", QuoteName(name).c_str(), outcome.error.c_str());
      document.push_back(outcome.analysis ? duroridu::ReportJson(name, *outcome.analysis, outcome.warnings)
                                          : duroridu::FailedFileJson(name, outcome.records, outcome.error,
                                                                     outcome.warnings));
      continue;
    }
    if (csv) {
      PrintCsv(name, outcome, report);
    } else {
      PrintText(name, outcome, report);
    }
    // Keep standard output and the reports on standard error in step, and
    // stop at once when the results cannot be written.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "%s: cannot write the results: %s\n", kProgram, std::strerror(errno));
      return 1;
    }
  }
  if (json && (std::fputs(duroridu::JsonText(document).c_str(), stdout) == EOF || std::fflush(stdout) != 0 ||
               std::ferror(stdout))) {
    std::fprintf(stderr, "%s: cannot write the results: %s\n", kProgram, std::strerror(errno));
    return 1;
  }
  return allGood ? 0 : 1;
}
