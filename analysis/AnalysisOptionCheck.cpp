#include "analysis/AnalysisOptionCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace duroridu {

namespace {

// Ring numbers are small: a 5-digit number names no ring of 100 records.
constexpr std::uint64_t kMaxRingNumber = 9999;

// The fault of a value that did not read, or an empty text.
std::string NumberFault(OptionNumberStatus status, const std::string& text, const char* what) {
  switch (status) {
    case OptionNumberStatus::kNumber:
      return std::string();
    case OptionNumberStatus::kEmpty:
      return "the value is empty";
    case OptionNumberStatus::kOverflow:
      return QuoteValue(text) + " is too large: " + what;
    case OptionNumberStatus::kUnderflow:
      return QuoteValue(text) + " is too small to be told from 0: " + what;
    case OptionNumberStatus::kNotANumber:
      break;
  }
  return QuoteValue(text) + " is not " + what;
}

bool ReadAngle(const std::optional<std::string>& text, std::optional<double>& angle, const std::string& name,
               std::string& error) {
  if (!text) return true;
  double value = 0.0;
  const std::string fault =
      NumberFault(ParseOptionNumber(*text, value), *text, "a plain decimal number of degrees");
  if (!fault.empty()) {
    error = name + ": " + fault;
    return false;
  }
  angle = value;
  return true;
}

bool ReadDropRings(const std::string& text, std::vector<int>& rings, const std::string& name,
                   std::string& error) {
  if (text.empty()) {
    error = name + ": the value is empty";
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string number =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::uint64_t ring = 0;
    if (ParseOptionInteger(number, kMaxRingNumber, ring) != OptionNumberStatus::kNumber || ring < 1) {
      error = name + ": " + QuoteValue(text) + " is not a list of ring numbers (1, 2, ...)";
      return false;
    }
    rings.push_back(static_cast<int>(ring));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

const std::vector<AnalysisOptionEntry>& AnalysisOptionTable() {
  static const std::vector<AnalysisOptionEntry> table = {
      {AnalysisOption::MinAngle,
       "min-angle",
       "min_angle",
       "Minimum angle",
       "DEG",
       "Use only records at DEG or more",
       "",
       {}},
      {AnalysisOption::MaxAngle,
       "max-angle",
       "max_angle",
       "Maximum angle",
       "DEG",
       "Use only records at DEG or less",
       "",
       {}},
      {AnalysisOption::DropRings,
       "drop-rings",
       "drop_rings",
       "Drop rings",
       "N[,N...]",
       "Leave out rings by number, 1 = smallest angle",
       "",
       {}},
      {AnalysisOption::Weights,
       "weights",
       "weights",
       "Ring weights",
       "WHICH",
       "Ring weights of the five standard rings:\ncurrent (the default) or earlier",
       "current",
       {"current", "earlier"}},
      {AnalysisOption::Draws,
       "draws",
       "draws",
       "Draws",
       "N",
       "Monte Carlo draws for the interval (default\n1000, 0 = off); needs an SD as third column",
       "1000",
       {}},
      {AnalysisOption::RandomState,
       "random-state",
       "random_state",
       "Random state",
       "N",
       "Start state of the random draws (default 1), 0 to 2^64-1",
       "1",
       {}},
      {AnalysisOption::SdKind,
       "sd-kind",
       "sd_kind",
       "Third column",
       "KIND",
       "What the third column holds: sd (the SD of one\nreading, the default) or se (the SE of a record\n"
       "that is a mean of readings)",
       "sd",
       {"sd", "se"}},
  };
  return table;
}

std::string AnalysisOptionName(AnalysisOption option, OptionSpelling spelling) {
  const AnalysisOptionEntry& entry = AnalysisOptionTable()[static_cast<std::size_t>(option)];
  switch (spelling) {
    case OptionSpelling::CommandLine:
      return std::string("--") + entry.Name;
    case OptionSpelling::Keyword:
      return entry.Keyword;
    case OptionSpelling::Label:
      return entry.Label;
  }
  return std::string();
}

std::optional<std::vector<int>> ParseRingList(const std::string& text, OptionSpelling spelling,
                                              std::string& error) {
  std::vector<int> rings;
  std::size_t start = 0;
  while ((start = text.find_first_not_of(" \t,;", start)) != std::string::npos) {
    const std::size_t end = std::min(text.find_first_of(" \t,;", start), text.size());
    const std::string number = text.substr(start, end - start);
    std::uint64_t ring = 0;
    if (ParseOptionInteger(number, kMaxRingNumber, ring) != OptionNumberStatus::kNumber || ring < 1) {
      error = AnalysisOptionName(AnalysisOption::DropRings, spelling) + ": " + QuoteValue(number) +
              " is not a ring number (1, 2, ...)";
      return std::nullopt;
    }
    rings.push_back(static_cast<int>(ring));
    start = end;
  }
  return rings;
}

std::optional<bool> ParseRingWeights(const std::string& text) {
  if (text == "current") return false;
  if (text == "earlier") return true;
  return std::nullopt;
}

std::optional<AnalysisOptions> ParseAnalysisOptions(const AnalysisOptionTexts& texts, OptionSpelling spelling,
                                                    std::string& error) {
  const auto name = [spelling](AnalysisOption option) { return AnalysisOptionName(option, spelling); };
  AnalysisOptions options;
  if (!ReadAngle(texts.MinAngle, options.MinAngle, name(AnalysisOption::MinAngle), error) ||
      !ReadAngle(texts.MaxAngle, options.MaxAngle, name(AnalysisOption::MaxAngle), error)) {
    return std::nullopt;
  }
  if (texts.DropRings &&
      !ReadDropRings(*texts.DropRings, options.DropRings, name(AnalysisOption::DropRings), error)) {
    return std::nullopt;
  }
  if (texts.Weights) {
    const std::optional<bool> earlier = ParseRingWeights(*texts.Weights);
    if (!earlier) {
      error = name(AnalysisOption::Weights) + ": " +
              (texts.Weights->empty() ? std::string("the value is empty")
                                      : QuoteValue(*texts.Weights) + " is not 'current' or 'earlier'");
      return std::nullopt;
    }
    options.EarlierWeights = *earlier;
  }
  if (texts.SdKind) {
    const std::optional<SdKind> kind = SdKindFromName(*texts.SdKind);
    if (!kind) {
      error = name(AnalysisOption::SdKind) + ": " +
              (texts.SdKind->empty() ? std::string("the value is empty")
                                     : QuoteValue(*texts.SdKind) + " is not 'sd' or 'se'");
      return std::nullopt;
    }
    options.ThirdColumn = *kind;
  }
  if (texts.Draws) {
    std::uint64_t draws = 0;
    const std::string fault = NumberFault(ParseOptionInteger(*texts.Draws, kMaxDraws, draws), *texts.Draws,
                                          "a whole number from 0 (no interval) to 1000000");
    if (!fault.empty()) {
      error = name(AnalysisOption::Draws) + ": " + fault;
      return std::nullopt;
    }
    options.Draws = static_cast<int>(draws);
  }
  if (texts.RandomState) {
    const std::string fault =
        NumberFault(ParseOptionInteger(*texts.RandomState, std::numeric_limits<std::uint64_t>::max(),
                                       options.RandomState),
                    *texts.RandomState, "a whole number from 0 to 2^64-1");
    if (!fault.empty()) {
      error = name(AnalysisOption::RandomState) + ": " + fault;
      return std::nullopt;
    }
  }
  error = ValidateAnalysisOptions(options, spelling);
  if (!error.empty()) return std::nullopt;
  return options;
}

std::string ValidateAnalysisOptions(const AnalysisOptions& options, OptionSpelling spelling) {
  const auto name = [spelling](AnalysisOption option) { return AnalysisOptionName(option, spelling); };
  if (options.MinAngle && !std::isfinite(*options.MinAngle)) {
    return name(AnalysisOption::MinAngle) + ": the angle must be a finite number";
  }
  if (options.MaxAngle && !std::isfinite(*options.MaxAngle)) {
    return name(AnalysisOption::MaxAngle) + ": the angle must be a finite number";
  }
  if (options.MinAngle && options.MaxAngle && *options.MinAngle > *options.MaxAngle) {
    return name(AnalysisOption::MinAngle) + " is above " + name(AnalysisOption::MaxAngle);
  }
  for (const int ring : options.DropRings) {
    if (ring < 1) {
      return name(AnalysisOption::DropRings) + ": ring numbers start at 1, got " + std::to_string(ring);
    }
  }
  if (options.Draws < 0 || options.Draws > kMaxDraws) {
    return name(AnalysisOption::Draws) + ": " + std::to_string(options.Draws) +
           " is not a whole number from 0 (no interval) to 1000000";
  }
  return std::string();
}

}  // namespace duroridu
