#include "input/ZeroOption.h"

#include <cmath>

#include "input/MeasurementReader.h"
#include "util/ExtendedArithmetic.h"
#include "util/FloatingPoint.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace duroridu {

std::optional<ZeroChoice> ParseZeroOption(const std::string& argument, std::string& error) {
  ZeroChoice choice;
  if (argument == "default") return choice;
  if (argument == "ignore") {
    choice.kind = ZeroChoice::Kind::Ignore;
    return choice;
  }
  if (argument.empty() || argument.size() > kMaxZeroValueLength) {
    error = QuoteValue(argument) + " is not 'default', 'ignore' or a number of 1 to 64 characters";
    return std::nullopt;
  }
  const ExtendedArithmeticScope scope;
  std::optional<Extended> parsed;
  bool inRange = true;
  try {
    parsed = ParseFileNumber(argument);
  } catch (const CommandError&) {
    inRange = false;  // the value overflows the extended range
  }
  if (inRange && !parsed) {
    error = QuoteValue(argument) + " is not 'default', 'ignore' or a number";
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
    error = QuoteValue(argument) + " is beyond the range of a transmittance value";
    return std::nullopt;
  }
  if (!(stored > 0.0 && stored <= 1.0)) {
    error = QuoteValue(argument) + " is stored as " + FormatRoundTrip(stored) +
            ", which is no transmittance in (0, 1]";
    return std::nullopt;
  }
  choice.kind = ZeroChoice::Kind::Value;
  choice.token = argument;
  choice.value = stored;
  return choice;
}

}  // namespace duroridu
