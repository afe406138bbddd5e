// Numbers as the user types and sees them. The decimal separator follows the
// user's regional settings (the application sets it at start-up and on a
// settings change); numbers in measurement files use their own rule
// (input/MeasurementReader.h).
#pragma once

#include <cstdint>
#include <string>

#include "util/FloatingPoint.h"

namespace duroridu {

// The current decimal separator; '.' until set.
void SetDecimalSeparator(char separator);
char DecimalSeparator();

// A typed number: optional blanks (spaces only), sign, digits, separator,
// digits, exponent, blanks. Throws ConversionError for anything else, or when
// the scaling overflows the extended range. Never raises a floating-point
// error itself; the caller's floating-point state is restored.
// ParseTypedNumber("  -3.75e+2  ") -> -375
// ParseTypedNumber(".")            -> 0
// ParseTypedNumber("-0")           -> -0 (the sign is applied last)
// ParseTypedNumber("1e0499")       -> 10^499 (storing it into a double overflows)
// ParseTypedNumber("1e4999")       -> throws ConversionError
// ParseTypedNumber("1e-4999")      -> 0 (underflow is no failure)
// ParseTypedNumber("0e4999")       -> 0
// With ',' as separator "2,5" reads as 2.5 and "2.5" is bad.
Extended ParseTypedNumber(const std::string& text, char separator);
// The same with the current decimal separator.
Extended ParseTypedNumber(const std::string& text);

// The "%8.3f" form: exactly three decimals, padded with blanks to 8 characters.
// Digits are rounded in two steps: to 18 significant digits in extended
// arithmetic, then half away from zero on that digit string.
// FormatFixed(1)      -> "   1.000"
// FormatFixed(0.0625) -> "   0.063"  (half away from zero)
// FormatFixed(-0.0004)-> "   0.000"  (zero is never negative)
// FormatFixed(1.0605) -> "   1.061"  (1.06049999999999999822... to 18 digits)
// FormatFixed(12345.6789) -> "12345.679" (a longer text is never cut)
// FormatFixed(1e20)   -> "   1E020"
// FormatFixed(NaN)    -> "     NAN"
std::string FormatFixed(double value);

// The general form with at most 15 significant digits.
// FormatGeneral(0.5)     -> "0.5"
// FormatGeneral(0.00001) -> "1E-5"
// FormatGeneral(1e15)    -> "1E15"
// FormatGeneral(2.0 / 3) -> "0.666666666666667"
std::string FormatGeneral(double value);
// The same with the given separator, for text that does not follow the
// user's settings (measurement files use the point).
std::string FormatGeneral(double value, char separator);

// FormatInteger(-12) -> "-12"
std::string FormatInteger(std::int32_t value);

}  // namespace duroridu
