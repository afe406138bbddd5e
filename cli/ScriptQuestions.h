// The reader's questions as duroridu-cli answers them: from the --zero
// option, without asking anybody. Every answer that changes the data, and
// every line the reader skips, is reported as "FILE:LINE: ..." on the given
// stream (standard error in the program); warnings about the data as
// "FILE:LINE: warning: ...", and kept for the JSON output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/ZeroOption.h"
#include "input/MeasurementReader.h"

namespace duroridu::cli {

class ScriptQuestions : public ReaderQuestions {
 public:
  // Result codes of the correction dialog.
  static constexpr int kOk = 1;
  static constexpr int kDefault = 2;
  static constexpr int kIgnore = 5;

  ScriptQuestions(std::string file, ZeroChoice zero, std::FILE* reports)
      : file_(std::move(file)), zero_(std::move(zero)), reports_(reports) {}

  int ShowCorrectionDialog(int line) override {
    if (zero_.kind == ZeroChoice::Kind::Ignore) {
      Report(line, "zero transmittance, record ignored");
      return kIgnore;
    }
    if (zero_.kind == ZeroChoice::Kind::Value && !valueRefused_) {
      // Reported once the reader has stored it (ClearCorrection).
      pending_ = true;
      pendingLine_ = line;
      return kOk;
    }
    Report(line, "zero transmittance set to 0.000001");
    return kDefault;
  }
  std::string CorrectionText() override { return pending_ ? zero_.typedText : std::string(); }
  bool CorrectionModified() override { return pending_; }
  void ClearCorrection() override {
    if (pending_) Report(pendingLine_, "zero transmittance set to " + zero_.token);
    pending_ = false;
  }
  // "Exit programm?" No: reading goes on.
  bool ConfirmTooManyHeaders(int) override { return false; }
  void ShowEnterValueError(int line) override {
    // The reader did not take the value. Fall back to the default for the
    // rest of the file rather than offering the same value again and again.
    Report(line, "correction value not accepted");
    pending_ = false;
    valueRefused_ = true;
  }
  void RequestExit() override {}
  void LineSkipped(int line) override { Report(line, "unreadable line skipped"); }
  void Warn(int line, const std::string& text) override {
    Report(line, "warning: " + text);
    warnings_.push_back({line, text});
  }

  // The warnings of the read so far, in order.
  const std::vector<ReaderWarning>& Warnings() const { return warnings_; }

 protected:
  // Every report goes through here; the Python module keeps them as notes.
  virtual void Report(int line, const std::string& what) const {
    std::fprintf(reports_, "%s:%d: %s\n", file_.c_str(), line, what.c_str());
  }

 private:
  std::string file_;
  ZeroChoice zero_;
  std::FILE* reports_;
  bool pending_ = false;
  int pendingLine_ = 0;
  bool valueRefused_ = false;
  std::vector<ReaderWarning> warnings_;
};

}  // namespace duroridu::cli
