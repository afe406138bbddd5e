// The reader's questions answered without asking anybody, from the zero
// option: how duroridu-cli and the Python module read. Every answer that
// changes the data, and every line the reader skips, is kept as a note
// ("zero transmittance set to 0.000001", "unreadable line skipped",
// "warning: ..."); the warnings about the data are kept apart as well, for
// the JSON output.
#pragma once

#include <string>
#include <vector>

#include "input/MeasurementReader.h"
#include "input/ReaderWarning.h"
#include "input/ZeroOption.h"

namespace duroridu {

class ScriptQuestions : public ReaderQuestions {
 public:
  explicit ScriptQuestions(ZeroChoice zero) : zero_(std::move(zero)) {}

  CorrectionAnswer ShowCorrectionDialog(int line) override {
    if (zero_.kind == ZeroChoice::Kind::Ignore) {
      Note(line, "zero transmittance, record ignored");
      return CorrectionChoice::Ignore;
    }
    if (zero_.kind == ZeroChoice::Kind::Value) {
      // The answer carries the number; no correction field is involved.
      Note(line, "zero transmittance set to " + zero_.token);
      return {CorrectionChoice::Ok, zero_.value};
    }
    Note(line, "zero transmittance set to 0.000001");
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
  void LineSkipped(int line) override { Note(line, "unreadable line skipped"); }
  void Warn(int line, const std::string& text) override {
    Note(line, "warning: " + text);
    warnings_.push_back({line, text});
  }

  // Every note of the read so far, in order, and the warnings among them.
  std::vector<ReaderWarning>& Notes() { return notes_; }
  std::vector<ReaderWarning>& Warnings() { return warnings_; }

 private:
  void Note(int line, std::string what) { notes_.push_back({line, std::move(what)}); }

  ZeroChoice zero_;
  std::vector<ReaderWarning> notes_;
  std::vector<ReaderWarning> warnings_;
};

}  // namespace duroridu
