#include "input/MeasurementReader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "util/ExtendedArithmetic.h"
#include "util/NumberText.h"
#include "util/PowerOfTen.h"

namespace duroridu {

namespace {

constexpr int kEndOfData = -1;
constexpr int kCtrlZ = 26;
constexpr std::size_t kMaxToken = 64;
// Powers of ten at or beyond these give infinity or zero outright.
constexpr int kInfinitePower = 5120;
// Exponent digits stop counting here; the power is then far beyond the
// limits above whatever the fraction digits take off.
constexpr int kExponentClamp = 10000;

// The value of the default choice of the correction dialog.
constexpr double kDefaultTransmittance = 0.000001;

constexpr bool IsBlank(int c) { return c >= 0 && c <= 32; }  // 26 is end of data

std::optional<Extended> ParseToken(const char* text, std::size_t length) {
  if (length == 0 || length > kMaxToken) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
    if (i == length) return std::nullopt;  // a lone sign
  }
  Extended m = 0.0L;
  bool nonzero = false;
  int fraction = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    m = m * 10.0L + static_cast<Extended>(digit);
    nonzero = nonzero || digit != 0;
  }
  if (i < length && text[i] == '.') {
    for (++i; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
      const int digit = text[i] - '0';
      m = m * 10.0L + static_cast<Extended>(digit);
      nonzero = nonzero || digit != 0;
      ++fraction;
    }
  }
  int exponent = 0;
  if (i < length && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      ++i;
    }
    if (i == length) return std::nullopt;  // the exponent lacks digits
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (exponent < kExponentClamp) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (i != length) return std::nullopt;

  const int power = exponent - fraction;
  Extended value;
  if (power >= kInfinitePower) {
    value = HUGE_VALL;
  } else if (power <= -kInfinitePower || !nonzero) {
    value = 0.0L;
  } else if (power >= 0) {
    value = m * PowerOfTen(power);
    if (std::isinf(value)) throw OverflowError();
  } else {
    value = m / PowerOfTen(-power);
  }
  return negative ? -value : value;
}

// The four text operations on the file, with one byte of look-ahead, and the
// line count for the questions.
class Scanner {
 public:
  explicit Scanner(MeasurementFile& file) : file_(file) {}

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
    const std::optional<Extended> number = ParseToken(token, length);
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
  int line_ = 1;
};

// Asks until the user has decided. Returns false when the record is to be
// excluded.
bool CorrectZeroTransmittance(ReaderQuestions& questions, int line, double& transmittance) {
  for (;;) {
    const int result = questions.ShowCorrectionDialog(line);
    if (result == 1) {
      if (!questions.CorrectionModified()) {
        questions.ShowEnterValueError(line);
        continue;
      }
      // A rejected text stays in the field, still modified.
      transmittance = RoundToDouble(ParseTypedNumber(questions.CorrectionText()));
      questions.ClearCorrection();
      return true;
    }
    if (result == 5) return false;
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
  Scanner scanner(file);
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
  return ParseToken(token.data(), token.size());
}

}  // namespace duroridu
