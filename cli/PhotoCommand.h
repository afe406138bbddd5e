// duroridu-cli photo: hemispherical photographs in, the canopy analysis out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CommandLine.h"
#include "cli/Report.h"
#include "photo/PhotoSettings.h"
#include "pipeline/Pipeline.h"

namespace duroridu::cli {

// What a photo run does, once its command line has been checked.
struct PhotoRunSettings {
  Format format = Format::Text;
  bool report = false;
  bool quiet = false;
  bool header = true;  // the CSV header line
  photo::PhotoSettings photo;
  PipelineOptions pipeline;
  std::vector<std::string> images;
  // --classified=FILE: the classified image of the one photo, as PNG.
  std::string classified;
};

// The photo options of the option table, as given on a command line (the
// photo and plot commands).
struct PhotoArguments {
  std::vector<std::pair<const photo::PhotoOption*, CLI::Option*>> options;
  std::map<std::string, std::string> values;
  bool zonal = false;
};
// Adds every option of the photo option table to `app`.
void AddPhotoOptions(CLI::App& app, PhotoArguments& arguments);
// The photo settings of the options given; throws PhotoError.
photo::PhotoSettings SettingsOf(const PhotoArguments& arguments);
// The options given, as (name, value) in the table's order.
std::vector<std::pair<std::string, std::string>> GivenPhotoOptions(const PhotoArguments& arguments);

// The analysis of a photo or plot run in `format` (the photo and plot
// commands): the options of `settings`, no draws unless the report or JSON
// shows their figures, and only the cells read for --format=measurements.
// The message of an option it cannot take; `pipeline` is left as it is then.
std::optional<std::string> SetRunAnalysis(const AnalysisSettings& settings, Format format,
                                          PipelineOptions& pipeline);

// The two lines of "Copy results", as the file mode prints them.
std::string CopiedResults(const TResultTriple& result);

// Reads and checks the photo command line (argv[0] is "photo") into
// `settings`. Gives the exit status when the program is to end here: after
// --help (status 0) or on a usage error (status 2).
std::optional<int> ParsePhotoArguments(int argc, char** argv, PhotoRunSettings& settings);

// The source of one IMAGE argument: "-" is standard input.
MeasurementSource PhotoSource(const std::string& argument, const photo::PhotoSettings& settings);

// Analyses every photo of `settings` and writes the results; the exit
// status.
int RunPhotos(const PhotoRunSettings& settings);

// Runs `duroridu-cli photo [options] IMAGE...`; argv[0] is "photo". Returns
// the exit status: 0 when every photo gave a result, 1 when any did not, 2
// on a usage error.
int RunPhotoCommand(int argc, char** argv);

}  // namespace duroridu::cli
