// The reader's questions answered by the program's windows: the
// transmission correction dialog TrCor and the message boxes.
#pragma once

#include <string>

#include "app/Calculation.h"
#include "input/MeasurementReader.h"

namespace duroridu {

class TGuiReaderQuestions : public ReaderQuestions {
 public:
  CorrectionAnswer ShowCorrectionDialog(int line) override;
  std::string CorrectionText() override;
  char CorrectionSeparator() override;
  bool CorrectionModified() override;
  void ClearCorrection() override;
  bool ConfirmTooManyHeaders(int line) override;
  void ShowEnterValueError(int line) override;
  // The correction dialog then names the record.
  void ZeroTransmittance(int line, double angle) override;
  // Makes the program's exit pending and asks the main window to close once
  // control is back in the event loop; the read goes on to its end.
  void RequestExit() override;
  // Kept for the fit report.
  void Warn(int line, const std::string& text) override;

  // The counts and warnings of the read so far, for the file `fileName`.
  TReadSummary Summary(const QString& fileName) const;

 private:
  int ignored_ = 0;
  int corrected_ = 0;
  std::vector<ReaderWarning> warnings_;
};

}  // namespace duroridu
