// duroridu-cli's command line: the options, their checks, help and version.
// Everything here is front end; the option values are read and checked by
// the core (input/ZeroOption.h, analysis/AnalysisOptionCheck.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pipeline/Pipeline.h"

namespace duroridu::cli {

inline constexpr const char* kProgram = "duroridu-cli";
inline constexpr int kExitUsage = 2;

enum class Format { Text, Csv, Json, JsonLines };

// What a run does, once the command line has been checked.
struct RunSettings {
  Format format = Format::Text;
  bool report = false;
  PipelineOptions pipeline;
  std::vector<std::string> files;
};

// Reads and checks `argv` into `settings`. Gives the exit status when the
// program is to end here: after --help or --version (printed on standard
// output, status 0) or a usage error (reported on standard error, status 2).
std::optional<int> ParseArguments(int argc, const char* const* argv, RunSettings& settings);

}  // namespace duroridu::cli
