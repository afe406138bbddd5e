// duroridu-cli photo [options] IMAGE...
//
// Each photo's ring x segment cells become the measurement table
// (pipeline/Pipeline.h, a photo source) and are analysed as a file is; the
// photo settings are read by the one photo settings parser
// (photo/PhotoSettings.h). Photos are analysed on all cores and reported in
// the order given. --max-angle is the lens's zenith angle at the mask radius
// here; --from and --to choose the zenith range instead.
#include "cli/PhotoCommand.h"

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

#include "analysis/ReportJson.h"
#include "cli/Batch.h"
#include "cli/NameList.h"
#include "cli/Output.h"
#include "cli/Report.h"
#include "photo/PhotoSettings.h"
#include "pipeline/PhotoReport.h"
#include "pipeline/Pipeline.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace duroridu::cli {

namespace {

constexpr const char* kCommand = "duroridu-cli photo";
constexpr int kExitUsage = 2;

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", kCommand, message.c_str());
  return kExitUsage;
}

// The help of each photo option, in the order of PhotoOptionNames().
const std::map<std::string, std::pair<const char*, const char*>>& PhotoOptionHelp() {
  static const std::map<std::string, std::pair<const char*, const char*>> help = {
      {"channel", {"NAME", "blue (default), red, green, luma, rgb, gla, 2bg"}},
      {"gamma", {"G", "Gamma applied before the threshold (default 2.2,\n1 = none)"}},
      {"mask",
       {"X,Y,R", "Image circle in pixels from the top-left corner,\nor centre (default), auto or none"}},
      {"camera", {"NAME", "Image circle of a camera preset"}},
      {"lens",
       {"NAME",
        "equidistant (default), equisolid, stereographic,\northographic, a preset or poly:a1,a2,... "
        "(theta\nin radians)"}},
      {"max-angle", {"DEG", "Zenith angle at the mask radius (default 90)"}},
      {"from", {"DEG", "Start of the zenith range analysed (default 0)"}},
      {"to", {"DEG", "End of the zenith range analysed (default 75)"}},
      {"rings",
       {"N", "Rings equal in zenith angle (default 5), or\nanalyser (the 5-ring analyser's limits)"}},
      {"segments", {"N", "Azimuth segments (default 8), segment 1 at the top"}},
      {"threshold", {"HOW", "otsu (default), isodata or a value 0..255"}},
      {"zonal", {"", "One threshold per quarter (top, left, bottom, right)"}},
      {"empty-cell", {"HOW", "T of a cell without sky: half-pixel (default) or\na value in (0, 1]"}},
  };
  return help;
}

// The two lines of "Copy results", as the file mode prints them.
std::string CopiedResults(const TResultTriple& result) {
  return "X-value" + std::string(5, ' ') + "LAI" + std::string(9, ' ') + "Mean Leaf Angle\n" +
         FormatFixed(result.X) + std::string(5, ' ') + FormatFixed(result.LAI) + std::string(9, ' ') +
         FormatFixed(result.MLA) + "\n";
}

}  // namespace

std::optional<int> ParsePhotoArguments(int argc, char** argv, PhotoRunSettings& run) {
  CLI::App app{
      "Analyses hemispherical (fisheye) photographs taken upward under a canopy:\n"
      "the gap fractions of ring x segment cells become the measurement table, and\n"
      "X, LAI and MLA and the canopy analysis follow as for a measurement file.",
      kCommand};
  app.get_formatter()->column_width(26);
  std::string format = "text";
  std::vector<std::string> images;
  app.add_option("--format", format,
                 "text  photo name, then the copied results;\n"
                 "      the default\n"
                 "csv   file,x,lai,mla,records,error,openness,\n"
                 "      lxg1,lxg2 (with --report the analysis\n"
                 "      columns after them)\n"
                 "json  an array with the full analysis of each\n"
                 "      photo and its photo and gap_fractions,\n"
                 "      each object written as soon as its photo\n"
                 "      is done\n"
                 "jsonl the same objects, one per line (JSON Lines)\n"
                 "measurements  the cells as a measurement file\n"
                 "      (one IMAGE)")
      ->type_name("FORMAT");
  AnalysisSettings analysisSettings;
  AddAnalysisOptions(app, analysisSettings);
  // --max-angle is the lens's here; the zenith range is --from and --to.
  app.remove_option(analysisSettings.maxAngleOption);
  analysisSettings.maxAngleOption = nullptr;
  std::map<std::string, std::string> values;
  std::vector<std::pair<std::string, CLI::Option*>> photoOptions;
  bool zonal = false;
  for (const std::string& name : photo::PhotoOptionNames()) {
    const auto& [type, help] = PhotoOptionHelp().at(name);
    CLI::Option* option = name == "zonal" ? app.add_flag("--zonal", zonal, help)
                                          : app.add_option("--" + name, values[name], help)->type_name(type);
    option->group("Photo options");
    photoOptions.emplace_back(name, option);
  }
  app.add_option("IMAGE", images, photo::ImageFormatNames() + " photographs")->type_name("");
  NameListOptions list;
  AddNameListOptions(app, list, "IMAGE");
  app.footer(
      "Cells without sky and failing photos are reported on standard error as\n"
      "IMAGE: warning: ... and IMAGE: error: ...\n"
      "Exit status: 0 when every photo gave a result, 1 when any did not, 2 on a\n"
      "usage error.");

  // "--name=" with nothing after the sign would take the next argument.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") break;
    if (argument.size() > 3 && argument.back() == '=' && argument.compare(0, 2, "--") == 0 &&
        argument.find('=') == argument.size() - 1)
      return UsageError(argument.substr(0, argument.size() - 1) + ": the value is missing");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(EscapeControls(e.what()));
  }
  const bool csv = format == "csv", json = format == "json", jsonl = format == "jsonl",
             measurements = format == "measurements";
  if (format != "text" && !csv && !json && !jsonl && !measurements)
    return UsageError("--format: " + QuoteValue(format) + " is not text, csv, json, jsonl or measurements");
  if (const std::optional<std::string> error = CollectNames(list, "IMAGE", images)) return UsageError(*error);
  if (measurements && images.size() != 1)
    return UsageError("--format=measurements writes the cells of one photo: give one IMAGE");

  photo::PhotoSettings settings;
  try {
    for (const auto& [name, option] : photoOptions) {
      if (option->count() == 0) continue;
      photo::SetPhotoOption(settings, name, name == "zonal" ? (zonal ? "true" : "false") : values[name]);
    }
    photo::ValidatePhotoSettings(settings);
  } catch (const photo::PhotoError& e) {
    return UsageError(e.what());
  }
  std::string analysisError;
  const std::optional<AnalysisOptions> analysisOptions = MakeAnalysisOptions(analysisSettings, analysisError);
  if (!analysisOptions) return UsageError(analysisError);

  run.format = csv            ? PhotoFormat::Csv
               : json         ? PhotoFormat::Json
               : jsonl        ? PhotoFormat::JsonLines
               : measurements ? PhotoFormat::Measurements
                              : PhotoFormat::Text;
  run.report = analysisSettings.report;
  run.photo = settings;
  run.pipeline.Analysis = *analysisOptions;
  if (!run.report && !json && !jsonl) run.pipeline.Analysis.Draws = 0;
  // The measurement file needs only the cells; the others the analysis,
  // whose triple is the inversion's.
  run.pipeline.Stage = measurements ? PipelineStage::Read : PipelineStage::Analyse;
  run.images = std::move(images);
  return std::nullopt;
}

namespace {

// The text of one photo's results in the run's format.
std::string PhotoItem(const PhotoRunSettings& run, const std::string& name, const PipelineOutcome& outcome) {
  switch (run.format) {
    case PhotoFormat::Json:
      return JsonText(PhotoOutcomeJson(name, outcome));
    case PhotoFormat::JsonLines:
      return JsonLine(PhotoOutcomeJson(name, outcome));
    case PhotoFormat::Measurements:
      return outcome.Photo ? photo::MeasurementFileText(*outcome.Photo) : std::string();
    case PhotoFormat::Csv: {
      std::string row = CsvResultCells(name, outcome) + ",";
      if (outcome.Photo) {
        const auto number = [](double v) { return std::isfinite(v) ? FormatRoundTrip(v) : std::string(); };
        row += number(outcome.Photo->Openness) + "," + number(outcome.Photo->LXG1) + "," +
               number(outcome.Photo->LXG2);
      } else {
        row += ",,";
      }
      if (run.report) row += "," + ReportCsvCells(outcome.Report ? &*outcome.Report : nullptr);
      return row + "\n";
    }
    case PhotoFormat::Text: {
      if (!outcome.Ok()) return std::string();
      std::string text = QuoteName(name) + "\n" + CopiedResults(*outcome.Triple);
      if (run.report && outcome.Report) text += ReportText(*outcome.Report) + "\n";
      return text;
    }
  }
  return std::string();
}

}  // namespace

int RunPhotos(const PhotoRunSettings& run) {
  BatchJob job;
  job.program = kCommand;
  job.names = &run.images;
  job.sourceOf = [&run](const std::string& image) { return MeasurementSource::Photo(image, run.photo); };
  job.pipeline = run.pipeline;
  if (run.format == PhotoFormat::Csv) {
    job.header = "file,x,lai,mla,records,error,openness,lxg1,lxg2";
    if (run.report) job.header += "," + ReportCsvHeader();
    job.header += "\n";
  }
  job.jsonArray = run.format == PhotoFormat::Json;
  job.item = [&run](const std::string& name, const PipelineOutcome& outcome) {
    return PhotoItem(run, name, outcome);
  };
  job.report = [](const std::string& name, const PipelineOutcome& outcome) {
    const std::string quoted = QuoteName(name);
    for (const ReaderWarning& warning : outcome.Warnings)
      std::fprintf(stderr, "%s: warning: %s\n", quoted.c_str(), warning.Text.c_str());
    if (!outcome.Ok()) std::fprintf(stderr, "%s: error: %s\n", quoted.c_str(), outcome.Message.c_str());
  };
  return RunBatch(job);
}

int RunPhotoCommand(int argc, char** argv) {
  PhotoRunSettings run;
  if (const std::optional<int> status = ParsePhotoArguments(argc, argv, run)) return *status;
  return RunPhotos(run);
}

}  // namespace duroridu::cli
