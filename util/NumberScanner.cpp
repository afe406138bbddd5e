#include "util/NumberScanner.h"

#include <cmath>

#include "util/PowerOfTen.h"

namespace duroridu {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Mantissa digits: M := M * 10 + digit, each operation rounded to extended.
std::size_t ReadDigits(const char* text, std::size_t length, std::size_t& pos, Extended& mantissa) {
  std::size_t count = 0;
  while (pos < length && IsDigit(text[pos])) {
    mantissa = mantissa * 10.0L;
    mantissa = mantissa + static_cast<Extended>(text[pos] - '0');
    ++pos;
    ++count;
  }
  return count;
}

void SkipSpaces(const char* text, std::size_t length, std::size_t& pos) {
  while (pos < length && text[pos] == ' ') ++pos;
}

}  // namespace

ScanResult ScanNumber(const char* text, std::size_t length, const NumberSyntax& syntax,
                      const ExtendedArithmeticScope& /*scope*/) {
  const ScanResult bad;
  std::size_t pos = 0;
  if (syntax.blanksAround) SkipSpaces(text, length, pos);
  bool negative = false;
  if (pos < length && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (syntax.bareMantissa && pos == length) return bad;  // empty, or a lone sign

  Extended mantissa = 0;
  const std::size_t integerDigits = ReadDigits(text, length, pos, mantissa);
  std::size_t decimals = 0;
  bool hasSeparator = false;
  if (pos < length && text[pos] == syntax.separator) {
    hasSeparator = true;
    ++pos;
    decimals = ReadDigits(text, length, pos, mantissa);
  }
  if (!syntax.bareMantissa && integerDigits == 0 && decimals == 0 && !hasSeparator) return bad;

  long exponent = 0;
  if (pos < length && (text[pos] == 'E' || text[pos] == 'e')) {
    ++pos;
    bool exponentNegative = false;
    if (pos < length && (text[pos] == '+' || text[pos] == '-')) {
      exponentNegative = text[pos] == '-';
      ++pos;
    }
    std::size_t exponentDigits = 0;
    while (pos < length && IsDigit(text[pos])) {
      if (exponent < syntax.exponentClamp) exponent = exponent * 10 + (text[pos] - '0');
      ++pos;
      ++exponentDigits;
      if (exponent >= syntax.exponentStop) break;
    }
    if (exponentDigits == 0 && !syntax.emptyExponent) return bad;
    if (exponentNegative) exponent = -exponent;
  }
  if (syntax.blanksAround) SkipSpaces(text, length, pos);
  if (pos != length) return bad;

  // Scale by 10^(x - f). Powers beyond the extended range are infinite:
  // multiplying by one overflows, dividing by one gives zero. A zero
  // mantissa stays zero whatever the power (0 * inf would be invalid).
  const long counted =
      decimals < static_cast<std::size_t>(kCountedDecimals) ? static_cast<long>(decimals) : kCountedDecimals;
  const long power = exponent - counted;
  ScanResult result;
  result.status = ScanStatus::kNumber;
  if (syntax.limitPowers && power >= kInfinitePower) {
    result.value = HUGE_VALL;
  } else if ((syntax.limitPowers && power <= -kInfinitePower) || mantissa == 0) {
    result.value = 0.0L;
  } else {
    Extended value = mantissa;
    if (power > 0) {
      value = mantissa * PowerOfTen(static_cast<int>(power));
    } else if (power < 0) {
      value = mantissa / PowerOfTen(static_cast<int>(-power));
    }
    if (!std::isfinite(value)) {
      result.status = ScanStatus::kOverflow;
      return result;
    }
    result.value = value;
  }
  if (negative) result.value = -result.value;
  return result;
}

}  // namespace duroridu
