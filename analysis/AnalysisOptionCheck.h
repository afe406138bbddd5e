// The one check of the analysis options, for every front end: the limits,
// and messages that name the option as the front end spells it.
#pragma once

#include <optional>
#include <string>

#include "analysis/CanopyAnalysis.h"

namespace duroridu {

// The most Monte Carlo draws a run may ask for: about a minute of work on a
// file of 100 records.
constexpr int kMaxDraws = 1000000;

// How the options are named in messages: "--min-angle" on the command line,
// "min_angle" as Python keyword arguments.
enum class OptionSpelling { CommandLine, Keyword };

enum class AnalysisOption { MinAngle, MaxAngle, DropRings, Weights, Draws, RandomState, SdKind };

// The name of `option` in `spelling`: AnalysisOptionName(AnalysisOption::MinAngle,
// OptionSpelling::CommandLine) -> "--min-angle".
std::string AnalysisOptionName(AnalysisOption option, OptionSpelling spelling);

// The options as given in text, each unset when not given.
struct AnalysisOptionTexts {
  std::optional<std::string> MinAngle;
  std::optional<std::string> MaxAngle;
  std::optional<std::string> DropRings;  // "N[,N...]"
  std::optional<std::string> Weights;    // "current" or "earlier"
  std::optional<std::string> Draws;
  std::optional<std::string> RandomState;
  std::optional<std::string> SdKind;  // "sd" or "se": what the third column holds
};

// Reads and checks options given in text: angles as plain decimal numbers,
// whole numbers of decimal digits only, every value non-empty. Returns no
// value with `error` set to a message that names the option and quotes the
// value as file names are quoted (util/NameQuoting.h).
std::optional<AnalysisOptions> ParseAnalysisOptions(const AnalysisOptionTexts& texts, OptionSpelling spelling,
                                                    std::string& error);

// Checks options given as values: finite angles, the lower not above the
// upper, ring numbers from 1, draws from 0 to kMaxDraws. Returns the
// message of the first fault, or an empty text when there is none.
std::string ValidateAnalysisOptions(const AnalysisOptions& options, OptionSpelling spelling);

// "current" or "earlier" as the EarlierWeights flag; no value for any other
// text.
std::optional<bool> ParseRingWeights(const std::string& text);

}  // namespace duroridu
