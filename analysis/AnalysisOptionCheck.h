// The one check of the analysis options, for every front end: the limits,
// and messages that name the option as the front end spells it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/CanopyAnalysis.h"
#include "util/OptionSpelling.h"

namespace duroridu {

// The most Monte Carlo draws a run may ask for: about a minute of work on a
// file of 100 records.
constexpr int kMaxDraws = 1000000;

enum class AnalysisOption { MinAngle, MaxAngle, DropRings, Weights, Draws, RandomState, SdKind };

// One analysis option, described once: the command line's options, their
// help and completion, the Python keywords and the window's messages come
// from here.
struct AnalysisOptionEntry {
  AnalysisOption Of;
  const char* Name;                  // on the command line, without "--": "min-angle"
  const char* Keyword;               // as a Python keyword: "min_angle"
  const char* Label;                 // in a window's messages: "Minimum angle"
  const char* ValueName;             // in the help: "DEG"
  const char* Help;                  // lines of at most 50 characters
  const char* Default;               // as option text; empty for none
  std::vector<std::string> Choices;  // the words it takes; empty for numbers
};
// Every analysis option, in the order of the enumeration.
const std::vector<AnalysisOptionEntry>& AnalysisOptionTable();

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

// The window's ring list "2, 5" or "2 5; 7": ring numbers from 1 separated
// by commas, semicolons or white space; no value with `error` set to a
// message naming the option as `spelling` spells it.
std::optional<std::vector<int>> ParseRingList(const std::string& text, OptionSpelling spelling,
                                              std::string& error);

// Checks options given as values: finite angles, the lower not above the
// upper, ring numbers from 1, draws from 0 to kMaxDraws. Returns the
// message of the first fault, or an empty text when there is none.
std::string ValidateAnalysisOptions(const AnalysisOptions& options, OptionSpelling spelling);

// "current" or "earlier" as the EarlierWeights flag; no value for any other
// text.
std::optional<bool> ParseRingWeights(const std::string& text);

}  // namespace duroridu
