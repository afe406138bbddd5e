// Reading a measurement file into the measurement table.
#pragma once

#include <optional>
#include <string>

#include "input/CorrectionChoice.h"
#include "input/MeasurementFile.h"
#include "input/ReaderWarning.h"
#include "input/RecordChecks.h"
#include "model/Measurements.h"
#include "util/FloatingPoint.h"

namespace duroridu {

// The questions the reader puts to the user. The desktop program answers
// them with its dialogs, the command line tool from its options. `line` is
// the 1-based line number in the file of the record or line concerned,
// counting LF bytes (a file with CR alone as line end is one line):
//  - for a record, the line of its transmittance token (a record may span
//    lines; when the data ends before the transmittance, the last line);
//  - for an unreadable line, the line of the token that failed to read,
//    which is the line that is skipped.
class ReaderQuestions {
 public:
  virtual ~ReaderQuestions() = default;

  // Shows the transmission correction dialog and returns the choice. An Ok
  // without a value sends the reader to the correction field.
  virtual CorrectionAnswer ShowCorrectionDialog(int line) = 0;
  // The correction field's text and modified flag.
  virtual std::string CorrectionText() = 0;
  // The decimal separator of the correction field's text: the window
  // answers with the user's own.
  virtual char CorrectionSeparator() { return '.'; }
  virtual bool CorrectionModified() = 0;
  // Empties the correction field and clears its modified flag.
  virtual void ClearCorrection() = 0;
  // "Too many headers! ... Exit programm?" Returns true for Yes.
  virtual bool ConfirmTooManyHeaders(int line) = 0;
  // The error box "Enter transmittion value! ".
  virtual void ShowEnterValueError(int line) = 0;
  // Asks for the end of the program, as closing the main window does.
  virtual void RequestExit() = 0;
  // Told of a record whose transmittance is zero, just before the
  // correction is asked for: its line and view angle.
  virtual void ZeroTransmittance(int /*line*/, double /*angle*/) {}
  // Told of every unreadable line that is skipped (the first one included).
  virtual void LineSkipped(int /*line*/) {}
  // Told of data that reads by the rules but is likely to give a number
  // that means nothing (a UTF-16 file, an angle outside [0, 89], ...).
  virtual void Warn(int /*line*/, const std::string& /*text*/) {}

  // How the caller says "stop waiting" while the read waits for a pipe or
  // FIFO (MeasurementFile::SetStopCheck): asked after every signal and at
  // least every 100 ms of waiting; true ends the read with
  // ReadInterruptedError. An interpreter that handles Ctrl-C itself sets
  // one; without one a wait ends only with its data.
  void SetStopCheck(StopCheck check) { stopCheck_ = std::move(check); }
  const StopCheck& GetStopCheck() const { return stopCheck_; }

 private:
  StopCheck stopCheck_;
};

// The data holds more than the table's 100 records. The read keeps the
// first 100 and ends with this error. A 101st record counts as started only
// when its angle and transmittance both read as numbers; an unreadable line
// after the 100th record is skipped as a header line as usual.
class TooManyRecordsError : public CommandError {
 public:
  TooManyRecordsError()
      : CommandError("The file holds more than 100 records; only the first 100 were read") {}
};

// Sets Angle, Transmittance and Extra of slots 1..MeasurementCount to 0 and
// MeasurementCount to 0.
void ClearMeasurements(TMeasurementTable& table);

// Reads `file` from its start to the end of data into `table` from slot 1
// on, then closes it. On return MeasurementCount is the number of records.
// Errors (InputOutputError, FloatingPointError, ConversionError,
// TooManyRecordsError, and whatever `questions` throws) end the read; the
// file is closed and MeasurementCount counts only the records completed. A
// record is written into its slot only once it is complete, so no slot
// beyond MeasurementCount is ever touched.
void ReadMeasurements(MeasurementFile& file, ReaderQuestions& questions, TMeasurementTable& table);

// A token of a measurement file (1 to 64 bytes) as a number, or no value
// when the token is not a number (also for an empty text or one longer than
// 64 bytes). The value is m * 10^(x-f) in extended arithmetic: a power of
// 5120 or more gives infinity, one of -5120 or less zero, either with the
// token's sign; m = 0 gives zero for any smaller power. Throws OverflowError
// when a finite power makes the value overflow the extended range.
// ParseFileNumber("5.")  -> 5
// ParseFileNumber(".")   -> 0
// ParseFileNumber("E7")  -> 0
// ParseFileNumber("1,5") -> no value
std::optional<Extended> ParseFileNumber(const std::string& token);

// The value a measurement file gives back for `value`: its 15-digit text
// read as the reader reads it (`value` itself when that text is no number).
double AsFileHolds(double value);

// Text for the one header line a measurement file may begin with (a second
// one asks "Too many headers!"): every control character becomes '?', since
// an LF would end the line, a CR alone might, Ctrl-Z ends the data and a NUL
// byte reads as UTF-16. The text must begin with a word that is no number
// for the reader to skip the line; it gets no line end here.
std::string HeaderLineText(std::string text);

}  // namespace duroridu
