// The zero option of every front end (duroridu-cli's --zero, the Python
// module's `zero`): what becomes of every zero transmittance, answered in
// place of the correction dialog.
//
// A value is read with the measurement file's number rules, whatever the
// locale, and handed to the reader as the number it is.
#pragma once

#include <optional>
#include <string>

namespace duroridu {

struct ZeroChoice {
  enum class Kind { Default, Ignore, Value };
  Kind kind = Kind::Default;
  std::string token;   // the value as given
  double value = 0.0;  // the transmittance that will be stored
};

// Longest value accepted: the length of a token in a measurement file.
constexpr std::size_t kMaxZeroValueLength = 64;

// Reads a zero option: "default", "ignore" or a number that is stored as a
// transmittance in (0, 1] (a value that is none once stored as a double
// would give a division by zero, as 1e-999 becoming 0, or a result without
// meaning). On a bad argument returns no value and sets `error` to the
// reason, which quotes the argument (util/NameQuoting.h) and does not name
// the option.
std::optional<ZeroChoice> ParseZeroOption(const std::string& argument, std::string& error);

}  // namespace duroridu
