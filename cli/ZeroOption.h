// The --zero option of duroridu-cli: what becomes of every zero
// transmittance, answered in place of the correction dialog.
//
// A value is read with the measurement file's number rules, whatever the
// locale, and handed to the reader as the number it is.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "input/MeasurementReader.h"
#include "util/FloatingPoint.h"
#include "util/NumberText.h"

namespace duroridu::cli {

struct ZeroChoice {
  enum class Kind { Default, Ignore, Value };
  Kind kind = Kind::Default;
  std::string token;   // the value as given on the command line
  double value = 0.0;  // the transmittance that will be stored
};

// Longest value accepted: the length of a token in a measurement file.
constexpr std::size_t kMaxValueLength = 64;

// Reads the argument of --zero: "default", "ignore" or a number. On a bad
// argument returns no value and sets `error` to the reason.
inline std::optional<ZeroChoice> ParseZeroOption(const std::string& argument, std::string& error) {
  ZeroChoice choice;
  if (argument == "default") return choice;
  if (argument == "ignore") {
    choice.kind = ZeroChoice::Kind::Ignore;
    return choice;
  }
  if (argument.empty() || argument.size() > kMaxValueLength) {
    error = "'" + argument + "' is not 'default', 'ignore' or a number of 1 to 64 characters";
    return std::nullopt;
  }
  std::optional<Extended> parsed;
  bool inRange = true;
  try {
    parsed = ParseFileNumber(argument);
  } catch (const CommandError&) {
    inRange = false;  // the value overflows the extended range
  }
  if (inRange && !parsed) {
    error = "'" + argument + "' is not 'default', 'ignore' or a number";
    return std::nullopt;
  }
  double stored = 0.0;
  if (inRange) inRange = std::isfinite(*parsed);
  if (inRange) {
    try {
      stored = RoundToDouble(*parsed);
    } catch (const CommandError&) {
      inRange = false;
    }
  }
  if (!inRange) {
    error = "'" + argument + "' is beyond the range of a transmittance value";
    return std::nullopt;
  }
  choice.kind = ZeroChoice::Kind::Value;
  choice.token = argument;
  choice.value = stored;
  return choice;
}

}  // namespace duroridu::cli
