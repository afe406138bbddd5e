// The arithmetic every result is defined in, and the errors that end a
// command.
//
// All computation between two stores runs in the x87 80-bit extended format
// (`Extended`, a 64-bit significand), rounding to nearest with ties to even.
// Values are stored as doubles; `RoundToDouble` is the one place where that
// narrowing happens and where a finite value beyond the double range becomes
// an overflow error.
//
// Errors are detected by looking at operands and results, never by unmasking
// hardware traps. Each error is a C++ exception whose what() is exactly the
// text the user sees (before `ErrorBoxText` adds its full stop).
#pragma once

#include <cmath>
#include <exception>
#include <string>

namespace duroridu {

using Extended = long double;

// Base of every error that ends a running command.
class CommandError : public std::exception {
 public:
  explicit CommandError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// The three floating-point errors.
class FloatingPointError : public CommandError {
 public:
  using CommandError::CommandError;
};

// "Invalid floating point operation", e.g. ln(-1) or tan of 2^63 radians.
class InvalidOperationError : public FloatingPointError {
 public:
  InvalidOperationError() : FloatingPointError("Invalid floating point operation") {}
};

// "Floating point division by zero", e.g. ln(0).
class DivisionByZeroError : public FloatingPointError {
 public:
  DivisionByZeroError() : FloatingPointError("Floating point division by zero") {}
};

// "Floating point overflow": beyond the extended range, or beyond the double
// range when a value is stored.
class OverflowError : public FloatingPointError {
 public:
  OverflowError() : FloatingPointError("Floating point overflow") {}
};

// IoErrorMessage(2)   -> "File not found"
// IoErrorMessage(106) -> "Invalid numeric input"
// IoErrorMessage(13)  -> "I/O error 13"
std::string IoErrorMessage(int code);

// Input/output error with a code; the message comes from `IoErrorMessage`
// unless a plainer one is given for the case at hand ("the file name is
// empty" rather than "Invalid filename").
class InputOutputError : public CommandError {
 public:
  explicit InputOutputError(int code) : CommandError(IoErrorMessage(code)), code_(code) {}
  InputOutputError(int code, std::string message) : CommandError(std::move(message)), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// Codes of the input/output errors that the program itself raises.
constexpr int kIoFileNotFound = 2;
constexpr int kIoInvalidFilename = 3;
constexpr int kIoTooManyOpenFiles = 4;
constexpr int kIoAccessDenied = 5;
constexpr int kIoReadBeyondEnd = 100;
constexpr int kIoDiskFull = 101;
constexpr int kIoInvalidNumericInput = 106;

// A typed text that is not a number:
// ConversionError("2,5").what() -> "'2,5' is not a valid floating point value"
class ConversionError : public CommandError {
 public:
  explicit ConversionError(const std::string& text);
};

// Narrow an extended value to double, rounding to nearest. A finite value
// beyond the double range throws OverflowError; a value below the smallest
// double becomes subnormal or zero. Infinities and NaNs pass unchanged: a
// file number with a power of ten of 5120 or more is infinite by the file
// rules and is stored as such ("1e5120" stores +inf).
inline double RoundToDouble(Extended value);

// The text of the error box: a full stop is added when the message's last
// character sorts after '.' in character-code order.
// ErrorBoxText("File not found")             -> "File not found."
// ErrorBoxText("Read Initial File first!!!") -> "Read Initial File first!!!"
// ErrorBoxText("")                           -> ""
std::string ErrorBoxText(const std::string& message);

[[noreturn]] void ThrowOverflow();

// Inline: it sits on the hot path of every model evaluation.
inline double RoundToDouble(Extended value) {
  const double narrowed = static_cast<double>(value);
  if (std::isinf(narrowed) && std::isfinite(value)) ThrowOverflow();
  return narrowed;
}

}  // namespace duroridu
