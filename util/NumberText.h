// Numbers as the user types and sees them. The decimal separator is the
// caller's: the window passes the one of the user's regional settings (it
// owns that setting, app/Application.h); without one the separator is '.'.
// Numbers in measurement files use their own rule (input/MeasurementReader.h).
#pragma once

#include <cstdint>
#include <string>

#include "util/FloatingPoint.h"

namespace duroridu {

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
// The same with '.' as separator.
Extended ParseTypedNumber(const std::string& text);

// The number given as an option's value (a command-line option, a keyword
// argument): plain decimal only, '.' as the decimal point whatever the
// locale, an optional sign and exponent, nothing around it; no octal, hex
// or "inf". A number whose magnitude is beyond a double, or not zero but
// too small for one (1e-400), is no usable value.
enum class OptionNumberStatus { kNumber, kEmpty, kNotANumber, kOverflow, kUnderflow };
// OptionNumber("12.5", v) -> kNumber, v 12.5
// OptionNumber("0x10", v) -> kNotANumber
// OptionNumber("1e-400", v) -> kUnderflow
OptionNumberStatus ParseOptionNumber(const std::string& text, double& value);
// A whole number of decimal digits only (leading zeros are decimal too:
// "0100" is 100), at most `max`; kOverflow beyond it.
OptionNumberStatus ParseOptionInteger(const std::string& text, std::uint64_t max, std::uint64_t& value);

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
// The same with the given separator: FormatFixed(1, ',') -> "   1,000".
std::string FormatFixed(double value, char separator);

// The general form with at most 15 significant digits.
// FormatGeneral(0.5)     -> "0.5"
// FormatGeneral(0.00001) -> "1E-5"
// FormatGeneral(1e15)    -> "1E15"
// FormatGeneral(2.0 / 3) -> "0.666666666666667"
std::string FormatGeneral(double value);
// The same with the given separator: FormatGeneral(0.5, ',') -> "0,5".
std::string FormatGeneral(double value, char separator);

// FormatInteger(-12) -> "-12"
std::string FormatInteger(std::int32_t value);

// How a number is written into text: the style, the digits and the decimal
// separator, all given by the caller (never taken from the C locale).
struct NumberFormat {
  enum class Style {
    General,    // as printf's %.<Digits>g in the C locale
    Fixed,      // as printf's %.<Digits>f in the C locale
    RoundTrip,  // 17 significant digits, general: reads back to the same double
  };
  Style style = Style::General;
  int digits = 6;
  char separator = '.';
};

// FormatNumber(20.5, {})                                      -> "20.5"
// FormatNumber(0.25, {NumberFormat::Style::Fixed, 4, ','})    -> "0,2500"
// FormatNumber(1e-7, {NumberFormat::Style::General, 4, '.'})  -> "1e-07"
// FormatNumber(-0.0001, {NumberFormat::Style::Fixed, 2, '.'}) -> "0.00"  (zero is never negative)
std::string FormatNumber(double value, const NumberFormat& format);
// The same text appended to `text` (no text of its own is made).
void AppendNumber(std::string& text, double value, const NumberFormat& format);

// A double with up to 17 significant digits in the shortest of the fixed and
// scientific forms, '.' as the decimal point whatever the locale: enough to
// give the same double back when read (the CSV numbers).
// FormatRoundTrip(0.1)   -> "0.10000000000000001"
// FormatRoundTrip(1e-30) -> "1.0000000000000001e-30"
std::string FormatRoundTrip(double value);
// The same text appended to `text`.
void AppendRoundTrip(std::string& text, double value);

}  // namespace duroridu
