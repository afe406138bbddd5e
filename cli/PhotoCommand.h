// duroridu-cli photo: hemispherical photographs in, the canopy analysis out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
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
