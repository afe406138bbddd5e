// Reading a measurement file into the measurement table.
#pragma once

#include <optional>
#include <string>

#include "input/MeasurementFile.h"
#include "input/Measurements.h"
#include "util/FloatingPoint.h"

namespace duroridu {

// The questions the reader puts to the user. The desktop program answers
// them with its dialogs, the command line tool from its options. `line` is
// the 1-based line number in the file of the record or line concerned.
class ReaderQuestions {
 public:
  virtual ~ReaderQuestions() = default;

  // Shows the transmission correction dialog; returns 1 (OK), 2 (DEFAULT or
  // closed) or 5 (IGNORE).
  virtual int ShowCorrectionDialog(int line) = 0;
  // The correction field's text and modified flag.
  virtual std::string CorrectionText() = 0;
  virtual bool CorrectionModified() = 0;
  // Empties the correction field and clears its modified flag.
  virtual void ClearCorrection() = 0;
  // "Too many headers! ... Exit programm?" Returns true for Yes.
  virtual bool ConfirmTooManyHeaders(int line) = 0;
  // The error box "Enter transmittion value! ".
  virtual void ShowEnterValueError(int line) = 0;
  // Asks for the end of the program, as closing the main window does.
  virtual void RequestExit() = 0;
  // Told of every unreadable line that is skipped (the first one included).
  virtual void LineSkipped(int /*line*/) {}
};

// Sets Angle, Transmittance and Extra of slots 1..MeasurementCount to 0 and
// MeasurementCount to 0.
void ClearMeasurements(TMeasurementTable& table = Measurements);

// Reads `file` from its start to the end of data into `table` from slot 1
// on, then closes it. On return MeasurementCount is the number of records.
// Errors (InputOutputError, FloatingPointError, ConversionError, and the
// error for more than 100 records) end the read; the file is closed and
// MeasurementCount counts only the records completed.
void ReadMeasurements(MeasurementFile& file, ReaderQuestions& questions,
                      TMeasurementTable& table = Measurements);

// A token of a measurement file (1 to 64 bytes) as a number, or no value
// when the token is not a number.
// ParseFileNumber("5.")  -> 5
// ParseFileNumber(".")   -> 0
// ParseFileNumber("E7")  -> 0
// ParseFileNumber("1,5") -> no value
std::optional<Extended> ParseFileNumber(const std::string& token);

}  // namespace duroridu
