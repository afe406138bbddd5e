#include "util/NumberText.h"

// Placeholder implementation.
namespace duroridu {
namespace {
char separator = '.';
}
void SetDecimalSeparator(char s) { separator = s; }
char DecimalSeparator() { return separator; }
Extended ParseTypedNumber(const std::string& text) { throw ConversionError(text); }
std::string FormatFixed(double) { return "   0.000"; }
std::string FormatGeneral(double) { return "0"; }
std::string FormatInteger(std::int32_t value) { return std::to_string(value); }
}  // namespace duroridu
