// duroridu-cli photo: hemispherical photographs in, the canopy analysis out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "photo/PhotoSettings.h"
#include "pipeline/Pipeline.h"

namespace duroridu::cli {

enum class PhotoFormat { Text, Csv, Json, JsonLines, Measurements };

// What a photo run does, once its command line has been checked.
struct PhotoRunSettings {
  PhotoFormat format = PhotoFormat::Text;
  bool report = false;
  photo::PhotoSettings photo;
  PipelineOptions pipeline;
  std::vector<std::string> images;
};

// Reads and checks the arguments of `duroridu-cli photo` (argv[0] is
// "photo") into `run`. Gives the exit status when the program is to end
// here: after --help (status 0) or a usage error (reported, status 2).
std::optional<int> ParsePhotoArguments(int argc, char** argv, PhotoRunSettings& run);

// Analyses the photos of `run` and writes their results; the exit status: 0
// when every photo gave a result, 1 when any did not.
int RunPhotos(const PhotoRunSettings& run);

// Runs `duroridu-cli photo [options] IMAGE...`: ParsePhotoArguments, then
// RunPhotos.
int RunPhotoCommand(int argc, char** argv);

}  // namespace duroridu::cli
