// The one scanner of decimal numbers, for the tokens of a measurement file
// and for the numbers a user types. The grammar is
//   [blanks] [sign] [digits] [separator [digits]] [(E|e) [sign] [digits]] [blanks]
// and the value is m * 10^(x - f) in extended arithmetic, with m the digits
// read as an integer (M := M * 10 + digit, each operation rounded), x the
// exponent and f the count of digits after the separator. What differs
// between the two uses is a `NumberSyntax`.
#pragma once

#include <climits>
#include <cstddef>

#include "util/ExtendedArithmetic.h"
#include "util/FloatingPoint.h"

namespace duroridu {

// Exponent digits of a file token stop adding here (reading goes on): the
// power is then far beyond kInfinitePower whatever the fraction digits take
// off.
constexpr long kFileExponentClamp = 10000;
// A typed exponent is read up to the digit that brings it to this or
// beyond; any digit after that makes the text bad ("1e4999" reads, "1e49999"
// does not).
constexpr long kTypedExponentStop = 500;
// With limited powers, a power of ten at or beyond this gives infinity, one
// at or below its negative gives zero, either with the number's sign.
constexpr long kInfinitePower = 5120;
// Digits after the separator count no further than this: 10^-(10000 - 4999)
// is zero already.
constexpr long kCountedDecimals = 10000;

struct NumberSyntax {
  char separator = '.';
  // Spaces (only) before and after the number.
  bool blanksAround = false;
  // A mantissa with neither digits nor separator reads as zero ("E7" is 0);
  // the text must still hold more than a sign. Without it such a text is bad.
  bool bareMantissa = false;
  // An exponent mark without digits reads as exponent 0 ("1e" is 1).
  bool emptyExponent = false;
  long exponentClamp = LONG_MAX;
  long exponentStop = LONG_MAX;
  // Powers at or beyond +-kInfinitePower give infinity or zero outright.
  bool limitPowers = false;
};

// The file token rules (input/MeasurementReader.h): '.' only, a bare
// mantissa reads as zero, powers far out give infinity or zero.
constexpr NumberSyntax FileTokenSyntax() {
  NumberSyntax syntax;
  syntax.separator = '.';
  syntax.bareMantissa = true;
  syntax.exponentClamp = kFileExponentClamp;
  syntax.limitPowers = true;
  return syntax;
}
constexpr NumberSyntax kFileNumberSyntax = FileTokenSyntax();

// The typed number rules (util/NumberText.h), with the given separator.
constexpr NumberSyntax TypedNumberSyntax(char separator) {
  NumberSyntax syntax;
  syntax.separator = separator;
  syntax.blanksAround = true;
  syntax.emptyExponent = true;
  syntax.exponentStop = kTypedExponentStop;
  return syntax;
}

// The value of a command-line or keyword option: plain decimal with '.',
// nothing around it, an exponent with its digits; powers far out give
// infinity or zero, which the caller reports as overflow or underflow.
constexpr NumberSyntax OptionNumberSyntax() {
  NumberSyntax syntax;
  syntax.separator = '.';
  syntax.exponentClamp = kFileExponentClamp;
  syntax.limitPowers = true;
  return syntax;
}

enum class ScanStatus {
  kNumber,      // `value` holds the number
  kNotANumber,  // the text does not follow the grammar
  kOverflow,    // it does, but scaling by a finite power overflows
};

struct ScanResult {
  ScanStatus status = ScanStatus::kNotANumber;
  Extended value = 0;
};

// Scans all of text[0, length) under the caller's scope. Never raises a
// floating-point error.
ScanResult ScanNumber(const char* text, std::size_t length, const NumberSyntax& syntax,
                      const ExtendedArithmeticScope& scope);

}  // namespace duroridu
