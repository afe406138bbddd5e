#include "analysis/AnalysisOptionCheck.h"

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

std::string AnalysisOptionName(AnalysisOption option, OptionSpelling spelling) {
  const bool line = spelling == OptionSpelling::CommandLine;
  switch (option) {
    case AnalysisOption::MinAngle:
      return line ? "--min-angle" : "min_angle";
    case AnalysisOption::MaxAngle:
      return line ? "--max-angle" : "max_angle";
    case AnalysisOption::DropRings:
      return line ? "--drop-rings" : "drop_rings";
    case AnalysisOption::Weights:
      return line ? "--weights" : "weights";
    case AnalysisOption::Draws:
      return line ? "--draws" : "draws";
    case AnalysisOption::RandomState:
      return line ? "--random-state" : "random_state";
    case AnalysisOption::SdKind:
      return line ? "--sd-kind" : "sd_kind";
  }
  return std::string();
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
