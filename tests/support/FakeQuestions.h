// The one stand-in for the user in the core tests: answers the reader's
// questions from a script and records every call with its line number
// ("dialog@4", "clear", "confirm@2", "enter-value@4", "exit", "skip@1"), and
// keeps the warnings. Without a script it answers DEFAULT and No.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "input/MeasurementReader.h"

namespace duroridu {

// One answer of the correction dialog as the dialog's modal result (1 OK,
// 2 DEFAULT, 5 IGNORE, anything else a close): the user may type into the
// field before pressing a button.
struct Answer {
  int result;
  const char* typed = nullptr;
};

// Answers from a script and records every call with its line number.
class ScriptedQuestions : public ReaderQuestions {
 public:
  explicit ScriptedQuestions(std::vector<Answer> dialog = {}, std::vector<bool> confirm = {})
      : dialog_(dialog.begin(), dialog.end()), confirm_(confirm.begin(), confirm.end()) {}

  CorrectionAnswer ShowCorrectionDialog(int line) override {
    calls.push_back("dialog@" + std::to_string(line));
    if (dialog_.empty()) return CorrectionChoice::Default;  // an unexpected dialog shows in `calls`
    const Answer answer = dialog_.front();
    dialog_.pop_front();
    if (answer.typed) {
      text = answer.typed;
      modified = true;
    }
    return static_cast<CorrectionChoice>(answer.result);
  }
  std::string CorrectionText() override { return text; }
  char CorrectionSeparator() override { return separator; }
  bool CorrectionModified() override { return modified; }
  void ClearCorrection() override {
    calls.push_back("clear");
    text.clear();
    modified = false;
  }
  bool ConfirmTooManyHeaders(int line) override {
    calls.push_back("confirm@" + std::to_string(line));
    if (confirm_.empty()) return false;
    const bool yes = confirm_.front();
    confirm_.pop_front();
    return yes;
  }
  void ShowEnterValueError(int line) override { calls.push_back("enter-value@" + std::to_string(line)); }
  void RequestExit() override { calls.push_back("exit"); }
  void LineSkipped(int line) override { calls.push_back("skip@" + std::to_string(line)); }
  void Warn(int line, const std::string& text) override { warnings.push_back({line, text}); }

  std::vector<std::string> calls;
  std::vector<ReaderWarning> warnings;
  std::string text;
  bool modified = false;
  char separator = '.';  // the decimal separator of the typed text

 private:
  std::deque<Answer> dialog_;
  std::deque<bool> confirm_;
};

}  // namespace duroridu
