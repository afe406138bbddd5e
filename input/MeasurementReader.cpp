#include "input/MeasurementReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "util/ExtendedArithmetic.h"
#include "util/NumberScanner.h"
#include "util/NumberText.h"

namespace duroridu {

namespace {

constexpr int kEndOfData = -1;
constexpr int kCtrlZ = 26;
constexpr std::size_t kMaxToken = 64;

// The value of the default choice of the correction dialog.
constexpr double kDefaultTransmittance = 0.000001;

constexpr bool IsBlank(int c) {
  return c >= 0 && c <= 32;
}  // 26 is end of data

// The warnings about data that reads by the rules but gives numbers that
// mean nothing. Each is given once per read, on the first line concerned.
// (The warnings about the values of the records are RecordChecks'.)
enum Warning { kBinaryWarning, kSplitTokenWarning, kCrOnlyWarning, kFourthNumberWarning, kWarningKinds };

// A token under the reader's scope: no value when it is not a number.
// `overflowIsError` false: a value beyond the extended range is a number too
// (for a token that is only looked at).
std::optional<Extended> ParseToken(const char* text, std::size_t length, const ExtendedArithmeticScope& scope,
                                   bool overflowIsError = true) {
  if (length == 0 || length > kMaxToken) return std::nullopt;
  const ScanResult scanned = ScanNumber(text, length, kFileNumberSyntax, scope);
  if (scanned.status == ScanStatus::kOverflow) {
    if (overflowIsError) throw OverflowError();
    return Extended{0.0L};
  }
  if (scanned.status == ScanStatus::kNotANumber) return std::nullopt;
  return scanned.value;
}

// The four text operations on the file, with one byte of look-ahead, the
// line count for the questions, and the warnings about the bytes read.
class Scanner {
 public:
  Scanner(MeasurementFile& file, ReaderQuestions& questions, const ExtendedArithmeticScope& scope)
      : file_(file), questions_(questions), scope_(scope) {}

  int line() const { return line_; }

  bool Warned(Warning kind) const { return warned_[kind]; }

  // Before the skip of the rest of a line whose third value has been read:
  // warns, once per read, when a fourth number follows on that line
  // (records run together on one line). Words there are left alone: they
  // are remarks.
  void CheckForFourthNumber(int line) {
    if (warned_[kFourthNumberWarning] || AtLineEnd()) return;
    char token[kMaxToken];
    std::size_t length = 0;
    for (int c = Peek(); length < kMaxToken && c > 32; c = Peek()) {
      token[length++] = static_cast<char>(c);
      file_.Advance();
    }
    if (ParseToken(token, length, scope_, false)) {
      Warn(kFourthNumberWarning, line, "values after the third were ignored; put one record per line");
    }
  }

  // Gives the warning `kind` on `line` unless it was given before.
  void Warn(Warning kind, int line, const std::string& text) {
    if (warned_[kind]) return;
    warned_[kind] = true;
    questions_.Warn(line, text);
  }

  // 1. End-of-data test.
  bool AtEndOfData() {
    SkipBlanks();
    return Peek() == kEndOfData;
  }

  // 2. Number read: 0 at the end of data, error 106 for a token that is not
  // a number. `tokenLine` receives the line the token (or the end) is on.
  Extended ReadNumber(int& tokenLine) {
    Extended value = 0.0L;
    if (!TryReadNumber(value, tokenLine)) throw InputOutputError(kIoInvalidNumericInput);
    return value;
  }

  // The number read, telling a token that is not a number by its result
  // rather than by an error: header lines are common and must be cheap.
  bool TryReadNumber(Extended& value, int& tokenLine) {
    SkipBlanks();
    tokenLine = line_;
    char token[kMaxToken];
    std::size_t length = 0;
    for (int c = Peek(); length < kMaxToken && c > 32; c = Peek()) {
      token[length++] = static_cast<char>(c);
      file_.Advance();
    }
    if (length == 0) {
      value = 0.0L;
      return true;
    }
    const std::optional<Extended> number = ParseToken(token, length, scope_);
    if (!number) return false;
    // A longer run goes on as the next token: 65 digits give two numbers.
    if (length == kMaxToken && Peek() > 32) SplitTokenSeen(tokenLine);
    value = *number;
    return true;
  }

  // 3. Line-end test.
  bool AtLineEnd() {
    for (int c = Peek();; c = Peek()) {
      if (c == kEndOfData || c == '\r' || c == '\n') return true;
      if (!IsBlank(c)) return false;
      if (c == 0) NulSeen();
      file_.Advance();
    }
  }

  // 4. Line skip: up to and including the next LF, or to the end of data.
  void SkipLine() {
    const int startLine = line_;
    bool crPending = false;  // the last buffer ended after a CR and blanks
    for (;;) {
      if (Peek() == kEndOfData) return;
      const char* data = file_.BufferedData();
      const std::size_t size = file_.BufferedSize();
      if (crPending) crPending = LooksPastCr(data, 0, size, startLine);
      for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c > kCtrlZ) continue;  // token bytes, and the blanks 27..32
        if (c == '\n') {
          file_.Advance(i + 1);
          NextLine();
          return;
        }
        if (c == kCtrlZ) {
          file_.Advance(i);
          return;
        }
        if (c == '\r') {
          crPending = LooksPastCr(data, i + 1, size, startLine);
        } else if (c == 0) {
          NulSeen();
        }
      }
      file_.Advance(size);
    }
  }

 private:
  int Peek() {
    const int c = file_.Peek();
    return c == kCtrlZ ? kEndOfData : c;
  }

  // Files of more than 2^31 lines keep the last number rather than wrap.
  void NextLine() {
    if (line_ < std::numeric_limits<int>::max()) ++line_;
  }

  void SkipBlanks() {
    for (int c = Peek(); IsBlank(c); c = Peek()) {
      if (c == '\n') NextLine();
      if (c == 0) NulSeen();
      file_.Advance();
    }
  }

  // Looks at the bytes after a CR in a line being skipped, from data[from]
  // on: a token byte before the line's end means that CR alone ends the
  // lines, and what looks like the next lines goes with this one. Returns
  // true when the buffer ends before anything decides. A NUL byte passed on
  // the way is told here, so that the warnings come in the order of the
  // bytes however the data arrive.
  [[gnu::noinline]] bool LooksPastCr(const char* data, std::size_t from, std::size_t size, int startLine) {
    if (warned_[kCrOnlyWarning]) return false;
    for (std::size_t i = from; i < size; ++i) {
      const auto c = static_cast<unsigned char>(data[i]);
      if (c > 32) {
        CrOnlySeen(startLine);
        return false;
      }
      if (c == '\n' || c == kCtrlZ) return false;
      if (c == 0) NulSeen();
    }
    return true;
  }

  // The warnings of the text operations, kept out of their loops.
  // Text files hold no NUL bytes; UTF-16 holds one in every ASCII character.
  [[gnu::cold, gnu::noinline]] void NulSeen() {
    Warn(kBinaryWarning, line_, "looks like UTF-16 (or binary); save it as plain text");
  }
  [[gnu::cold, gnu::noinline]] void SplitTokenSeen(int line) {
    Warn(kSplitTokenWarning, line, "a token of more than 64 characters was split in two");
  }
  [[gnu::cold, gnu::noinline]] void CrOnlySeen(int line) {
    Warn(kCrOnlyWarning, line,
         "lines end in CR alone: everything up to the next LF was skipped as one line "
         "(save the file with LF or CR LF line ends)");
  }

  MeasurementFile& file_;
  ReaderQuestions& questions_;
  const ExtendedArithmeticScope& scope_;
  int line_ = 1;
  bool warned_[kWarningKinds] = {};
};

// Asks until the user has decided. Returns false when the record is to be
// excluded.
bool CorrectZeroTransmittance(ReaderQuestions& questions, int line, double& transmittance) {
  for (;;) {
    const CorrectionAnswer answer = questions.ShowCorrectionDialog(line);
    if (answer.Choice == CorrectionChoice::Ok) {
      if (answer.Value) {
        transmittance = *answer.Value;
        return true;
      }
      if (!questions.CorrectionModified()) {
        questions.ShowEnterValueError(line);
        continue;
      }
      // A rejected text stays in the field, still modified.
      transmittance =
          RoundToDouble(ParseTypedNumber(questions.CorrectionText(), questions.CorrectionSeparator()));
      questions.ClearCorrection();
      return true;
    }
    if (answer.Choice == CorrectionChoice::Ignore) return false;
    transmittance = kDefaultTransmittance;
    return true;
  }
}

// Closes the file and settles the count however the read ends.
class ReadGuard {
 public:
  ReadGuard(MeasurementFile& file, TMeasurementTable& table) : file_(file), table_(table) {}
  ~ReadGuard() {
    table_.MeasurementCount = completed;
    file_.Close();
  }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

  int completed = 0;

 private:
  MeasurementFile& file_;
  TMeasurementTable& table_;
};

}  // namespace

void ClearMeasurements(TMeasurementTable& table) {
  const int used = std::min(table.MeasurementCount, TMeasurementTable::kSlots);
  for (int slot = 1; slot <= used; ++slot) table[slot] = TMeasurement{};
  table.MeasurementCount = 0;
}

void ReadMeasurements(MeasurementFile& file, ReaderQuestions& questions, TMeasurementTable& table) {
  const ExtendedArithmeticScope scope;
  ReadGuard guard(file, table);
  file.SetStopCheck(questions.GetStopCheck());
  Scanner scanner(file, questions, scope);
  RecordChecks checks([&questions](int line, const std::string& text) { questions.Warn(line, text); });
  bool headerSeen = false;

  while (!scanner.AtEndOfData()) {
    // Angle and transmittance; a failure to read either makes a header line:
    // a token that is not a number, or an input/output error while reading.
    TMeasurement record;
    int line = scanner.line();
    bool readable = false;
    try {
      Extended value = 0.0L;
      if (scanner.TryReadNumber(value, line)) {
        record.Angle = RoundToDouble(value);
        // The end of data reads as a zero transmittance (and opens the
        // correction); a file cut off after an angle is worth a word, on
        // the angle's line.
        if (scanner.AtEndOfData()) {
          questions.Warn(line, "the last record has no transmittance: the file may be cut off");
        }
        if (scanner.TryReadNumber(value, line)) {
          record.Transmittance = RoundToDouble(value);
          readable = true;
        }
      }
    } catch (const InputOutputError&) {
    }
    if (!readable) {
      if (headerSeen && questions.ConfirmTooManyHeaders(line)) questions.RequestExit();
      scanner.SkipLine();
      questions.LineSkipped(line);
      headerSeen = true;
      continue;
    }
    if (guard.completed == TMeasurementTable::kSlots) throw TooManyRecordsError();

    bool keep = true;
    if (record.Transmittance == 0.0) {
      questions.ZeroTransmittance(line, record.Angle);
      keep = CorrectZeroTransmittance(questions, line, record.Transmittance);
    }

    if (!scanner.AtLineEnd()) {
      int extraLine = 0;
      record.Extra = RoundToDouble(scanner.ReadNumber(extraLine));
      scanner.CheckForFourthNumber(line);
      scanner.SkipLine();
    }
    if (keep) {
      checks.Check(line, record);
      table[++guard.completed] = record;
    }
  }
  if (file.ShrankWhileRead()) {
    questions.Warn(scanner.line(), "the file became shorter while it was read: records may be missing");
  }
  checks.Finish();
}

std::optional<Extended> ParseFileNumber(const std::string& token) {
  const ExtendedArithmeticScope scope;
  return ParseToken(token.data(), token.size(), scope);
}

double AsFileHolds(double value) {
  const auto read = ParseFileNumber(FormatGeneral(value, '.'));
  return read ? RoundToDouble(*read) : value;
}

std::string HeaderLineText(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return text;
}

}  // namespace duroridu
