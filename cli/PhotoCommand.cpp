// duroridu-cli photo [options] IMAGE...
//
// Each photo's ring x segment cells become the measurement table
// (pipeline/Pipeline.h, a photo source) and are analysed as a file is; the
// photo settings are read by the one photo settings parser
// (photo/PhotoSettings.h). Photos are analysed on all cores and reported in
// the order given. --max-angle is the lens's zenith angle at the mask radius
// here; --from and --to choose the zenith range instead.
#include "cli/PhotoCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/ReportFields.h"
#include "analysis/ReportJson.h"
#include "cli/Batch.h"
#include "cli/CommandLine.h"
#include "cli/NameList.h"
#include "cli/Output.h"
#include "cli/Report.h"
#include "light/LightReport.h"
#include "photo/ClassifiedImage.h"
#include "photo/PhotoImage.h"
#include "photo/PhotoSettings.h"
#include "pipeline/PhotoReport.h"
#include "pipeline/Pipeline.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"
#include "util/ProgramVersion.h"

namespace duroridu::cli {

namespace {

constexpr const char* kCommand = "duroridu-cli photo";

int UsageError(const std::string& message) {
  return cli::UsageError(kCommand, message);
}

bool Written() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "%s: cannot write the results: %s\n", kCommand, std::strerror(errno));
  return false;
}

// The notes, warnings and error of one photo on standard error, as file
// mode writes them: "duroridu-cli: IMAGE: warning: ..." and
// "duroridu-cli: IMAGE: MESSAGE".
void PrintPhotoMessages(const std::string& name, const PipelineOutcome& outcome, bool quiet) {
  const std::string quoted = QuoteName(name);
  if (!quiet)
    for (const ReaderWarning& note : outcome.Notes)
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, quoted.c_str(), note.Text.c_str());
  for (const ReaderWarning& warning : outcome.Warnings)
    std::fprintf(stderr, "%s: %s: warning: %s\n", kProgram, quoted.c_str(), warning.Text.c_str());
  if (!outcome.Ok()) std::fprintf(stderr, "%s: %s: %s\n", kProgram, quoted.c_str(), outcome.Message.c_str());
}

// The photo's CSV columns after the first six: its own figures, the
// settings that redo it and the Lang-Xiang LAI of the analysis (the photo
// rows of the report's table), the report's with --report, and last the
// cover figures.
std::string PhotoCsvHeader(bool report) {
  return "file,x,lai,mla,records,error," + ReportCsvHeader(ReportPlace::Photo) +
         (report ? "," + ReportCsvHeader() : std::string()) + "," + ReportCsvTrailingHeader();
}

// The last two columns of every row, after the cover figures (so that no
// column of earlier versions moves): every setting in option form and the
// program that made the row.
constexpr const char* kProvenanceHeader = "settings,program";

std::string PhotoCsvCells(const std::string& name, const PipelineOutcome& outcome, bool report) {
  ReportPhoto photo;
  const ReportSubject subject = ReportSubjectOf(name, outcome, true, photo);
  std::string row = CsvResultCells(name, outcome) + "," + ReportCsvCells(subject, ReportPlace::Photo);
  if (report) row += "," + ReportCsvCells(subject, ReportPlace::Report);
  return row + "," + ReportCsvTrailingCells(subject) + "," +
         CsvField(outcome.Photo ? photo.Settings : std::string()) + "," + CsvField(ProgramVersion());
}

// --list=WHAT: the named choices of one list, one per line: the name, what
// it sets, where it comes from.
int PrintList(photo::PhotoList list) {
  std::size_t width = 0;
  const std::vector<photo::PhotoChoice> choices = photo::PhotoChoices(list);
  for (const photo::PhotoChoice& choice : choices) width = std::max(width, choice.Name.size());
  std::string text;
  for (const photo::PhotoChoice& choice : choices) {
    std::string name = choice.Name;
    name.resize(width + 2, ' ');
    text += name + choice.Sets + (choice.Source.empty() ? "" : " (" + choice.Source + ")") + "\n";
  }
  if (std::fputs(text.c_str(), stdout) == EOF || !Written()) return 1;
  return 0;
}

// The names of the lists of --list: "cameras, lenses, channels or thresholds".
std::string ListNames() {
  std::string text;
  for (std::size_t i = 0; i < std::size(photo::kPhotoLists); ++i)
    text += std::string(i == 0                                   ? ""
                        : i + 1 == std::size(photo::kPhotoLists) ? " or "
                                                                 : ", ") +
            photo::PhotoListName(photo::kPhotoLists[i]);
  return text;
}

}  // namespace

void AddPhotoOptions(CLI::App& app, PhotoArguments& arguments) {
  for (const photo::PhotoOption& entry : photo::PhotoOptions()) {
    const std::string name = std::string("--") + entry.Name;
    // A flag when it takes no value: --zonal.
    CLI::Option* option =
        *entry.ValueName == '\0'
            ? app.add_flag(name, arguments.zonal, entry.Help)
            : app.add_option(name, arguments.values[entry.Name], entry.Help)->type_name(entry.ValueName);
    option->group("Photo options");
    arguments.options.emplace_back(&entry, option);
  }
}

photo::PhotoSettings SettingsOf(const PhotoArguments& arguments) {
  photo::PhotoSettings settings;
  for (const auto& [name, value] : GivenPhotoOptions(arguments)) photo::SetPhotoOption(settings, name, value);
  photo::ValidatePhotoSettings(settings);
  return settings;
}

std::vector<std::pair<std::string, std::string>> GivenPhotoOptions(const PhotoArguments& arguments) {
  std::vector<std::pair<std::string, std::string>> given;
  for (const auto& [entry, option] : arguments.options) {
    if (option->count() == 0) continue;
    const bool flag = *entry->ValueName == '\0';
    given.emplace_back(entry->Name,
                       flag ? (arguments.zonal ? "true" : "false") : arguments.values.at(entry->Name));
  }
  return given;
}

// The log-average fit of a photo's report, one line (the ring-mean fit is
// the triple above it).
std::string LogAverageText(const PipelineOutcome& outcome) {
  std::string label = std::string(fields::kLogAverage.Label) + ":";
  label.resize(29, ' ');
  if (!outcome.Photo || !outcome.Photo->LogAverage) return label + "absent (no result)\n";
  const TResultTriple& t = *outcome.Photo->LogAverage;
  const NumberFormat four{NumberFormat::Style::General, 4, '.'};
  return label + "X " + FormatNumber(t.X, four) + ", LAI " + FormatNumber(t.LAI, four) + ", MLA " +
         FormatNumber(t.MLA, four) + " (clumping-corrected; X, LAI and MLA above fit the ring means)\n";
}

std::string CopiedResults(const TResultTriple& result) {
  return "X-value" + std::string(5, ' ') + "LAI" + std::string(9, ' ') + "Mean Leaf Angle\n" +
         FormatFixed(result.X) + std::string(5, ' ') + FormatFixed(result.LAI) + std::string(9, ' ') +
         FormatFixed(result.MLA) + "\n";
}

MeasurementSource PhotoSource(const std::string& argument, const photo::PhotoSettings& settings) {
  // The photo on standard input is read through its name in /dev, as a file.
  return argument == "-" ? MeasurementSource::Photo("/dev/stdin", settings, "-")
                         : MeasurementSource::Photo(argument, settings);
}

namespace {

// The photo command's options, and what they were given.
struct PhotoCommandLine {
  CLI::App app{
      "Analyses hemispherical (fisheye) photographs taken upward under a canopy:\n"
      "the gap fractions of ring x segment cells become the measurement table, and\n"
      "X, LAI and MLA and the canopy analysis follow as for a measurement file.",
      kCommand};
  OutputSettings output;
  std::string list;
  AnalysisSettings analysis;
  PhotoArguments photo;
  std::vector<std::string> images;
  NameListOptions names;
  std::string classified;  // --classified=FILE

  PhotoCommandLine();
};

PhotoCommandLine::PhotoCommandLine() {
  UseGnuHabits(app);
  AddOutputOptions(app, output, true);
  app.add_option("--list", list, "Print the named " + ListNames() + "\nwith what each sets, and exit")
      ->type_name("WHAT");
  // --max-angle is the lens's here; the zenith range is --from and --to.
  AddAnalysisOptions(app, analysis, true);
  AddPhotoOptions(app, photo);
  app.add_option(
         "--classified", classified,
         "Write the classified photo (sky white, canopy\nblack) with the mask circle, rings and segments\n"
         "as PNG to FILE; one IMAGE")
      ->type_name("FILE");
  app.add_option("IMAGE", images, photo::ImageFormatNames() + " photographs; '-' reads standard input")
      ->type_name("");
  AddNameListOptions(app, names, "IMAGE");
  app.footer(
      "Names of channels, lenses, cameras and methods are taken in any case.\n"
      "When an option is given more than once, the last one counts.\n"
      "Cells without sky are reported on standard error as\n"
      "duroridu-cli: IMAGE: warning: MESSAGE, failing photos as\n"
      "duroridu-cli: IMAGE: MESSAGE.\n"
      "Exit status: 0 when every photo gave a result, 1 when any did not, 2 on a\n"
      "usage error.");
}

// What is wrong with the IMAGE arguments for `format`, if anything.
std::optional<std::string> ImageFault(Format format, const std::vector<std::string>& images) {
  if (format == Format::Measurements && images.size() != 1)
    return "--format=measurements writes the cells of one photo: give one IMAGE";
  const auto stdinCount = std::count(images.begin(), images.end(), "-");
  if (stdinCount > 1) return "'-' can be given once: standard input holds one photo";
  if (stdinCount == 1 && isatty(STDIN_FILENO))
    return "'-' reads standard input, which is a terminal: pipe the photo in";
  return std::nullopt;
}

}  // namespace

std::optional<int> ParsePhotoArguments(int argc, char** argv, PhotoRunSettings& run) {
  PhotoCommandLine line;
  if (const std::optional<int> status = ParseInto(line.app, argc, argv, kCommand)) return status;
  if (line.app.count("--list") > 0) {
    const std::optional<photo::PhotoList> which = photo::PhotoListFromName(line.list);
    if (!which) return UsageError("--list: " + QuoteValue(line.list) + " is not " + ListNames());
    return PrintList(*which);
  }
  const std::optional<Format> format = FormatFromName(line.output.format, true);
  if (!format)
    return UsageError("--format: " + QuoteValue(line.output.format) + " is not " + FormatNames(true));
  if (const std::optional<std::string> error = CollectNames(line.names, "IMAGE", line.images))
    return UsageError(*error);
  if (const std::optional<std::string> error = ImageFault(*format, line.images)) return UsageError(*error);
  if (line.app.count("--classified") > 0 && line.classified.empty())
    return UsageError("--classified needs the name of the PNG file to write");
  if (!line.classified.empty() && line.images.size() != 1)
    return UsageError("--classified writes the classified image of one photo: give one IMAGE");
  try {
    run.photo = SettingsOf(line.photo);
  } catch (const photo::PhotoError& e) {
    return UsageError(e.what());
  }
  if (const std::optional<std::string> error = SetRunAnalysis(line.analysis, *format, run.pipeline))
    return UsageError(*error);

  run.format = *format;
  run.report = line.analysis.report;
  run.quiet = line.output.quiet;
  run.header = !line.output.noHeader;
  run.images = std::move(line.images);
  run.classified = std::move(line.classified);
  run.pipeline.KeepPlane = !run.classified.empty();
  return std::nullopt;
}

std::optional<std::string> SetRunAnalysis(const AnalysisSettings& settings, Format format,
                                          PipelineOptions& pipeline) {
  std::string error;
  const std::optional<AnalysisOptions> options = MakeAnalysisOptions(settings, error);
  if (!options) return error;
  pipeline.Analysis = *options;
  const bool json = format == Format::Json || format == Format::JsonLines;
  if (!settings.report && !json) pipeline.Analysis.Draws = 0;
  // The measurement file needs only the cells; the others the analysis,
  // whose triple is the inversion's.
  pipeline.Stage = format == Format::Measurements ? PipelineStage::Read : PipelineStage::Analyse;
  return std::nullopt;
}

namespace {

// The cover figures of a photo's report, one line each (as the light
// command writes them).
std::string CoverText(const PipelineOutcome& outcome) {
  return outcome.Photo ? light::CoverText(PhotoCover(*outcome.Photo), 40) : std::string();
}

// The text of one photo's results in the run's format.
std::string PhotoItem(const PhotoRunSettings& run, const std::string& name, const PipelineOutcome& outcome) {
  switch (run.format) {
    case Format::Json:
      return JsonText(PhotoOutcomeJson(name, outcome));
    case Format::JsonLines:
      return JsonLine(PhotoOutcomeJson(name, outcome));
    case Format::Measurements:
      return outcome.Photo ? photo::MeasurementFileText(*outcome.Photo) : std::string();
    case Format::Csv:
      return PhotoCsvCells(name, outcome, run.report) + "\n";
    case Format::Text: {
      if (!outcome.Ok()) return std::string();
      std::string text = QuoteName(name) + "\n" + CopiedResults(*outcome.Triple);
      if (run.report && outcome.Report)
        text += ReportText(*outcome.Report) + "\n" + LogAverageText(outcome) + CoverText(outcome);
      return text;
    }
  }
  return std::string();
}

// The classified image of a photo as PNG at `path`; false, said on
// standard error, when it cannot be written.
bool WriteClassified(const std::string& path, const photo::ChannelPlane& plane,
                     const photo::PhotoResult& result) {
  try {
    photo::WriteRgbPng(photo::ClassifiedImage(plane, 1, result), path);
    return true;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: %s: not enough memory for the classified image\n", kProgram,
                 QuoteName(path).c_str());
  } catch (const std::exception& e) {
    // "PATH: reason" with the path as the tool names files.
    std::string reason = e.what();
    if (reason.compare(0, path.size() + 2, path + ": ") == 0) reason.erase(0, path.size() + 2);
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, QuoteName(path).c_str(), EscapeControls(reason).c_str());
  }
  return false;
}

}  // namespace

int RunPhotos(const PhotoRunSettings& run) {
  BatchJob job;
  job.program = kCommand;
  job.names = &run.images;
  job.sourceOf = [&run](const std::string& image) { return PhotoSource(image, run.photo); };
  job.pipeline = run.pipeline;
  if (run.format == Format::Csv && run.header) {
    job.header = PhotoCsvHeader(run.report) + "," + kProvenanceHeader + "\n";
  }
  job.jsonArray = run.format == Format::Json;
  job.item = [&run](const std::string& name, const PipelineOutcome& outcome) {
    return PhotoItem(run, name, outcome);
  };
  bool classifiedWritten = true;
  job.report = [&run, &classifiedWritten](const std::string& name, const PipelineOutcome& outcome) {
    PrintPhotoMessages(name, outcome, run.quiet);
    if (!run.classified.empty() && outcome.Photo && outcome.Plane)
      classifiedWritten = WriteClassified(run.classified, *outcome.Plane, *outcome.Photo);
  };
  const int status = RunBatch(job);
  return status == 0 && !classifiedWritten ? 1 : status;
}

int RunPhotoCommand(int argc, char** argv) {
  PhotoRunSettings settings;
  if (const std::optional<int> status = ParsePhotoArguments(argc, argv, settings)) return *status;
  return RunPhotos(settings);
}

}  // namespace duroridu::cli
