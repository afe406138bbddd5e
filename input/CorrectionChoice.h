// What the user decides in the transmission correction dialog about a zero
// transmittance, shared by the reader, the dialog and the command line tool.
#pragma once

#include <optional>

namespace duroridu {

// The buttons of the dialog; the values are its modal results. Closing the
// dialog without a button counts as Default.
enum class CorrectionChoice : int { Ok = 1, Default = 2, Ignore = 5 };

// One answer. An Ok answer may carry the transmittance itself (the command
// line tool has it as a number already); without one the reader takes the
// text of the correction field.
struct CorrectionAnswer {
  CorrectionAnswer(CorrectionChoice choice = CorrectionChoice::Default,  // NOLINT: an answer is its choice
                   std::optional<double> value = std::nullopt)
      : Choice(choice), Value(value) {}

  CorrectionChoice Choice;
  std::optional<double> Value;
};

}  // namespace duroridu
