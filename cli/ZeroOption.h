// The --zero option of duroridu-cli: what becomes of every zero
// transmittance, answered in place of the correction dialog.
//
// A value is read with the measurement file's number rules, whatever the
// locale. The reader, however, converts the text of the correction field with
// the rules for typed numbers, so the option hands it a text that those rules
// read to the very same stored double: the value as written when both rule
// sets agree on it, otherwise a canonical decimal form that is checked to
// give that double back.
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
  std::string token;      // the value as given on the command line
  std::string typedText;  // what the correction field hands the reader
  double value = 0.0;     // the transmittance that will be stored
};

namespace detail {

// Same double, sign of zero included.
inline bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether the typed-number rules turn `text` into exactly `stored` once the
// reader narrows it to double.
inline bool TypesAs(const std::string& text, double stored) {
  try {
    return SameDouble(RoundToDouble(ParseTypedNumber(text)), stored);
  } catch (const CommandError&) {
    return false;
  }
}

}  // namespace detail

// A text that ParseTypedNumber (with the default '.' separator) reads to a
// value that is stored as `stored`, or no value if none of the candidates
// does. Tried in order: `token` itself, then `stored` written with 17 to 21
// significant digits.
inline std::optional<std::string> TypedTextFor(const std::string& token, double stored) {
  if (detail::TypesAs(token, stored)) return token;
  for (int digits = 17; digits <= 21; ++digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*Le", digits - 1, static_cast<long double>(stored));
    if (detail::TypesAs(text, stored)) return std::string(text);
  }
  return std::nullopt;
}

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
  const std::optional<std::string> typed = TypedTextFor(argument, stored);
  if (!typed) {
    error = "'" + argument + "' cannot be handed to the reader unchanged";
    return std::nullopt;
  }
  choice.kind = ZeroChoice::Kind::Value;
  choice.token = argument;
  choice.typedText = *typed;
  choice.value = stored;
  return choice;
}

}  // namespace duroridu::cli
