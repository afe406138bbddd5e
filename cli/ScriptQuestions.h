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
  ScriptQuestions(std::string file, ZeroChoice zero, std::FILE* reports)
      : file_(std::move(file)), zero_(std::move(zero)), reports_(reports) {}

  CorrectionAnswer ShowCorrectionDialog(int line) override {
    if (zero_.kind == ZeroChoice::Kind::Ignore) {
      Report(line, "zero transmittance, record ignored");
      return CorrectionChoice::Ignore;
    }
    if (zero_.kind == ZeroChoice::Kind::Value) {
      // The answer carries the number; no correction field is involved.
      Report(line, "zero transmittance set to " + zero_.token);
      return {CorrectionChoice::Ok, zero_.value};
    }
    Report(line, "zero transmittance set to 0.000001");
    return CorrectionChoice::Default;
  }
  // Never asked: every Ok answer carries its value.
  std::string CorrectionText() override { return {}; }
  bool CorrectionModified() override { return false; }
  void ClearCorrection() override {}
  void ShowEnterValueError(int) override {}
  // "Exit programm?" No: reading goes on.
  bool ConfirmTooManyHeaders(int) override { return false; }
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
  std::vector<ReaderWarning> warnings_;
};

}  // namespace duroridu::cli
