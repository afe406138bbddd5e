// The reader's questions answered by the program's windows: the
// transmission correction dialog TrCor and the message boxes.
#pragma once

#include <string>

#include "input/MeasurementReader.h"

namespace duroridu {

class TGuiReaderQuestions : public ReaderQuestions {
 public:
  CorrectionAnswer ShowCorrectionDialog(int line) override;
  std::string CorrectionText() override;
  bool CorrectionModified() override;
  void ClearCorrection() override;
  bool ConfirmTooManyHeaders(int line) override;
  void ShowEnterValueError(int line) override;
  // Makes the program's exit pending and asks the main window to close once
  // control is back in the event loop; the read goes on to its end.
  void RequestExit() override;
};

}  // namespace duroridu
