#include "input/MeasurementReader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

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

constexpr bool IsBlank(int c) { return c >= 0 && c <= 32; }  // 26 is end of data

// A token under the reader's scope: no value when it is not a number.
std::optional<Extended> ParseToken(const char* text, std::size_t length, const ExtendedArithmeticScope& scope) {
  if (length == 0 || length > kMaxToken) return std::nullopt;
  const ScanResult scanned = ScanNumber(text, length, kFileNumberSyntax, scope);
  if (scanned.status == ScanStatus::kOverflow) throw OverflowError();
  if (scanned.status == ScanStatus::kNotANumber) return std::nullopt;
  return scanned.value;
}

// The four text operations on the file, with one byte of look-ahead, and the
// line count for the questions.
class Scanner {
 public:
  Scanner(MeasurementFile& file, const ExtendedArithmeticScope& scope) : file_(file), scope_(scope) {}

  int line() const { return line_; }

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
    value = *number;
    return true;
  }

  // 3. Line-end test.
  bool AtLineEnd() {
    for (int c = Peek();; c = Peek()) {
      if (c == kEndOfData || c == '\r' || c == '\n') return true;
      if (!IsBlank(c)) return false;
      file_.Advance();
    }
  }

  // 4. Line skip: up to and including the next LF, or to the end of data.
  void SkipLine() {
    for (;;) {
      if (Peek() == kEndOfData) return;
      const char* data = file_.BufferedData();
      const std::size_t size = file_.BufferedSize();
      for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
          file_.Advance(i + 1);
          NextLine();
          return;
        }
        if (c == static_cast<char>(kCtrlZ)) {
          file_.Advance(i);
          return;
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
      file_.Advance();
    }
  }

  MeasurementFile& file_;
  const ExtendedArithmeticScope& scope_;
  int line_ = 1;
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
      transmittance = RoundToDouble(ParseTypedNumber(questions.CorrectionText()));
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
  Scanner scanner(file, scope);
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
    if (record.Transmittance == 0.0) keep = CorrectZeroTransmittance(questions, line, record.Transmittance);

    if (!scanner.AtLineEnd()) {
      int extraLine = 0;
      record.Extra = RoundToDouble(scanner.ReadNumber(extraLine));
      scanner.SkipLine();
    }
    if (keep) table[++guard.completed] = record;
  }
}

std::optional<Extended> ParseFileNumber(const std::string& token) {
  const ExtendedArithmeticScope scope;
  return ParseToken(token.data(), token.size(), scope);
}

}  // namespace duroridu
