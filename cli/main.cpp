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
#include "cli/Batch.h"
#include "cli/CommandLine.h"
#include "cli/LightCommand.h"
#include "cli/Output.h"
#include "cli/PhotoCommand.h"
#include "cli/PlotCommand.h"
#include "cli/Report.h"
#include "cli/StandardOutput.h"
#include "cli/SunCommand.h"
#include "input/ZeroOption.h"
#include "pipeline/PhotoReport.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PipelineBatch.h"
#include "util/ExtendedArithmetic.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace {

using duroridu::PipelineOutcome;
using duroridu::QuoteName;
using duroridu::cli::Format;
using duroridu::cli::kProgram;
using duroridu::cli::RunSettings;

// The reader's notes of a file, as "FILE:LINE: ..." on standard error, and
// the analysis's warnings about the whole file (line 0) as
// "duroridu-cli: FILE: warning: ...".
// With --quiet only the warnings.
void PrintNotes(const std::string& name, const PipelineOutcome& outcome, bool quiet) {
  if (outcome.Notes.empty()) return;
  const std::string quoted = QuoteName(name);
  for (const duroridu::ReaderWarning& note : outcome.Notes) {
    if (note.Line > 0) {
      if (quiet) continue;
      std::fprintf(stderr, "%s:%d: %s\n", quoted.c_str(), note.Line, note.Text.c_str());
    } else {
      std::fprintf(stderr, "%s: %s: warning: %s\n", kProgram, quoted.c_str(), note.Text.c_str());
    }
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
  std::fprintf(stderr, "%s: %s: warning: %s\n", kProgram, QuoteName(name).c_str(),
               duroridu::BoundWarning(outcome.Triple->X).c_str());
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
  std::string row;
  row.reserve(name.size() + 96);
  duroridu::cli::AppendCsvResultCells(row, name, outcome);
  if (report) {
    row += ',';
    row += duroridu::cli::ReportCsvCells(outcome.Report ? &*outcome.Report : nullptr);
  }
  row += '\n';
  return row;
}

// The text of one file's results in the run's format.
std::string ItemOf(const RunSettings& settings, const std::string& name, const PipelineOutcome& outcome) {
  switch (settings.format) {
    case Format::Json:
      return duroridu::JsonText(duroridu::FileOutcomeJson(name, outcome));
    case Format::JsonLines:
      return duroridu::JsonLine(duroridu::FileOutcomeJson(name, outcome));
    case Format::Csv:
      return CsvRowOf(name, outcome, settings.report);
    case Format::Measurements:  // photo mode only
    case Format::Text:
      return outcome.Ok() ? TextOf(name, outcome, settings.report) : std::string();
  }
  return std::string();
}

// Runs every file on all cores and writes its results in the order given;
// the exit status.
int RunFiles(const RunSettings& settings) {
  duroridu::cli::BatchJob job;
  job.names = &settings.files;
  job.sourceOf = [](const std::string& name) { return duroridu::MeasurementSource::FromArgument(name); };
  job.pipeline = settings.pipeline;
  job.outcomesPerWorker = duroridu::PipelineBatch::kFileOutcomesPerWorker;
  if (settings.format == Format::Csv && settings.header) {
    job.header = settings.report ? "file,x,lai,mla,records,error," + duroridu::cli::ReportCsvHeader() + "\n"
                                 : "file,x,lai,mla,records,error\n";
  }
  job.jsonArray = settings.format == Format::Json;
  job.item = [&settings](const std::string& name, const PipelineOutcome& outcome) {
    return ItemOf(settings, name, outcome);
  };
  job.report = [&settings](const std::string& name, const PipelineOutcome& outcome) {
    PrintNotes(name, outcome, settings.quiet);
    if (!outcome.Ok()) PrintError(name, outcome);
    if (settings.format == Format::Csv || settings.format == Format::Text) PrintBoundWarning(name, outcome);
  };
  return duroridu::cli::RunBatch(job);
}

}  // namespace

int main(int argc, char** argv) {
  duroridu::SetUpFloatingPoint();
  // "duroridu-cli photo ...": photographs in (cli/PhotoCommand.h); a
  // measurement file named photo is ./photo.
  if (argc > 1 && std::strcmp(argv[1], "photo") == 0)
    return duroridu::cli::RunPhotoCommand(argc - 1, argv + 1);
  if (argc > 1 && std::strcmp(argv[1], "plot") == 0) return duroridu::cli::RunPlotCommand(argc - 1, argv + 1);
  if (argc > 1 && std::strcmp(argv[1], "sun") == 0) return duroridu::cli::RunSunCommand(argc - 1, argv + 1);
  if (argc > 1 && std::strcmp(argv[1], "light") == 0)
    return duroridu::cli::RunLightCommand(argc - 1, argv + 1);
  RunSettings settings;
  if (const std::optional<int> status = duroridu::cli::ParseArguments(argc, argv, settings)) return *status;
  return RunFiles(settings);
}
