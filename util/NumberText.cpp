#include "util/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/ExtendedArithmetic.h"
#include "util/NumberScanner.h"
#include "util/PowerOfTen.h"

namespace duroridu {
namespace {

// --- Decimal digits of a value ----------------------------------------------

constexpr int kRawDigits = 18;

// |v| is about 0.digits * 10^exponent. No digits: the value is written as zero.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// The exponent E with 10^(E-1) <= a < 10^E, exactly, for finite a > 0.
int DecimalExponent(Extended a) {
  int e = static_cast<int>(std::floor(std::log10(a))) + 1;
  while (CompareWithPowerOfTen(a, e - 1) < 0) --e;
  while (CompareWithPowerOfTen(a, e) >= 0) ++e;
  return e;
}

// The digits of a finite, non-zero value, rounded in two steps: to 18
// significant digits in extended arithmetic, then half away from zero on
// that digit string at the digit limit. `decimals` < 0 means no limit on the
// decimals.
Decimal DecimalDigits(double value, int digit_limit, int decimals) {
  Decimal result;
  const Extended a = std::fabs(static_cast<Extended>(value));
  int e = DecimalExponent(a);

  Extended scaled = a;
  if (kRawDigits - e > 0) {
    scaled = a * PowerOfTen(kRawDigits - e);
  } else if (kRawDigits - e < 0) {
    scaled = a / PowerOfTen(e - kRawDigits);
  }
  Extended n = std::nearbyint(scaled);
  if (n >= 1e18L) {
    n = std::nearbyint(n / 10.0L);
    ++e;
  }
  const std::string raw = std::to_string(static_cast<std::uint64_t>(n));  // 18 digits

  int keep = digit_limit;
  if (decimals >= 0) {
    if (e + decimals < 0) return result;  // far below the last decimal: zero
    if (e + decimals < keep) keep = e + decimals;
  }
  std::string kept = raw.substr(0, static_cast<std::size_t>(keep));
  if (static_cast<std::size_t>(keep) < raw.size() && raw[static_cast<std::size_t>(keep)] >= '5') {
    // Add one to the kept digits; all nines (or nothing kept) grows a digit.
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) {
      kept.insert(kept.begin(), '1');
      ++e;
    } else {
      ++kept[i - 1];
    }
  }
  while (!kept.empty() && kept.back() == '0') kept.pop_back();
  if (kept.empty()) return result;
  result.negative = value < 0;
  result.digits = kept;
  result.exponent = e;
  return result;
}

// NAN, INF or -INF for a value that has no digits; empty for a finite value.
std::string SpecialText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  return std::string();
}

// The scientific form: d[.ddd]E[-]x, x with at least `exponent_width` digits.
std::string Scientific(const Decimal& d, char separator, int exponent_width) {
  std::string text = d.negative ? "-" : "";
  text += d.digits[0];
  if (d.digits.size() > 1) {
    text += separator;
    text.append(d.digits, 1, std::string::npos);
  }
  text += 'E';
  const int shown = d.exponent - 1;
  if (shown < 0) text += '-';
  std::string magnitude = std::to_string(std::abs(shown));
  if (static_cast<int>(magnitude.size()) < exponent_width) {
    magnitude.insert(0, static_cast<std::size_t>(exponent_width) - magnitude.size(), '0');
  }
  return text + magnitude;
}

std::string PadTo8(std::string text) {
  if (text.size() < 8) text.insert(0, 8 - text.size(), ' ');
  return text;
}

}  // namespace

Extended ParseTypedNumber(const std::string& text, char separator) {
  const ExtendedArithmeticScope scope;
  const ScanResult scanned = ScanNumber(text.data(), text.size(), TypedNumberSyntax(separator), scope);
  // A bad text: the message carries the whole text as typed.
  if (scanned.status != ScanStatus::kNumber) throw ConversionError(text);
  return scanned.value;
}

Extended ParseTypedNumber(const std::string& text) {
  return ParseTypedNumber(text, '.');
}

OptionNumberStatus ParseOptionNumber(const std::string& text, double& value) {
  if (text.empty()) return OptionNumberStatus::kEmpty;
  // The grammar lets a mantissa of a lone separator through ("." is 0 when
  // typed); an option's value needs a digit before its exponent.
  const std::size_t mark = text.find_first_of("eE");
  if (text.find_first_of("0123456789") >= mark) return OptionNumberStatus::kNotANumber;
  const ExtendedArithmeticScope scope;
  const ScanResult scanned = ScanNumber(text.data(), text.size(), OptionNumberSyntax(), scope);
  if (scanned.status == ScanStatus::kNotANumber) return OptionNumberStatus::kNotANumber;
  if (scanned.status == ScanStatus::kOverflow || std::isinf(scanned.value))
    return OptionNumberStatus::kOverflow;
  const double narrowed = static_cast<double>(scanned.value);
  if (std::isinf(narrowed)) return OptionNumberStatus::kOverflow;
  const bool nonzeroDigit = text.find_first_of("123456789") < mark;
  if (nonzeroDigit && (narrowed == 0.0 || std::fpclassify(narrowed) == FP_SUBNORMAL)) {
    return OptionNumberStatus::kUnderflow;
  }
  value = narrowed;
  return OptionNumberStatus::kNumber;
}

OptionNumberStatus ParseOptionInteger(const std::string& text, std::uint64_t max, std::uint64_t& value) {
  if (text.empty()) return OptionNumberStatus::kEmpty;
  std::uint64_t number = 0;
  bool beyond = false;
  for (const char c : text) {
    if (c < '0' || c > '9') return OptionNumberStatus::kNotANumber;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (digit > max || number > (max - digit) / 10) beyond = true;
    if (!beyond) number = number * 10 + digit;
  }
  if (beyond) return OptionNumberStatus::kOverflow;
  value = number;
  return OptionNumberStatus::kNumber;
}

std::string FormatFixed(double value) {
  return FormatFixed(value, '.');
}

std::string FormatFixed(double value, char separator) {
  const std::string special = SpecialText(value);
  if (!special.empty()) return PadTo8(special);
  Decimal d;
  if (value != 0) {
    ExtendedArithmeticScope scope;
    d = DecimalDigits(value, 18, 3);
  }
  if (d.exponent > 18) return PadTo8(Scientific(d, separator, 3));

  std::string text = d.negative ? "-" : "";
  const std::size_t integer_digits = d.exponent > 0 ? static_cast<std::size_t>(d.exponent) : 0;
  std::string decimals;
  if (integer_digits == 0) {
    text += '0';
    decimals.assign(static_cast<std::size_t>(std::min(-d.exponent, 3)), '0');
    decimals += d.digits;
  } else {
    std::string integer = d.digits.substr(0, integer_digits);
    integer.resize(integer_digits, '0');
    text += integer;
    if (d.digits.size() > integer_digits) decimals = d.digits.substr(integer_digits);
  }
  decimals.resize(3, '0');
  text += separator;
  text += decimals;
  return PadTo8(text);
}

std::string FormatGeneral(double value) {
  return FormatGeneral(value, '.');
}

std::string FormatGeneral(double value, char separator) {
  const std::string special = SpecialText(value);
  if (!special.empty()) return special;
  Decimal d;
  if (value != 0) {
    ExtendedArithmeticScope scope;
    d = DecimalDigits(value, 15, -1);
  }
  if (d.digits.empty()) return "0";
  if (d.exponent > 15 || d.exponent < -3) return Scientific(d, separator, 0);

  std::string text = d.negative ? "-" : "";
  if (d.exponent > 0) {
    const auto integer_digits = static_cast<std::size_t>(d.exponent);
    std::string integer = d.digits.substr(0, integer_digits);
    integer.resize(integer_digits, '0');
    text += integer;
    if (d.digits.size() > integer_digits) {
      text += separator;
      text.append(d.digits, integer_digits, std::string::npos);
    }
  } else {
    text += '0';
    text += separator;
    text.append(static_cast<std::size_t>(-d.exponent), '0');
    text += d.digits;
  }
  return text;
}

std::string FormatInteger(std::int32_t value) {
  return std::to_string(value);
}

namespace {

// A 128-bit unsigned integer (GCC's and Clang's, on x86-64).
__extension__ typedef unsigned __int128 Wide;

// 5^k for k = 0..30, exactly (5^30 < 2^70).
struct PowersOfFive {
  Wide value[31];
  constexpr PowersOfFive() : value() {
    value[0] = 1;
    for (int k = 1; k <= 30; ++k) value[k] = value[k - 1] * 5;
  }
};
constexpr PowersOfFive kPowersOfFive;

// printf's %.17g of `value` (C locale), for a finite value with magnitude in
// [1e-11, 1e17), the numbers of results: the same text that to_chars writes
// with precision 17, made by integer arithmetic alone. The magnitude is
// m * 2^e exactly (m below 2^53), and its 17 significant digits are
// m * 5^k * 2^(e + k) rounded to an integer, half to even, for the k that
// brings that between 10^16 and 10^17. Gives the end of the text written
// at `out`, or nullptr for a value outside that range.
char* RoundTripText(double value, char* out) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-11 && magnitude < 1e17)) return nullptr;
  int binary = 0;
  const auto m = static_cast<std::uint64_t>(std::ldexp(std::frexp(magnitude, &binary), 53));
  const int e = binary - 53;
  constexpr std::uint64_t kLow = 10000000000000000ULL;  // 10^16
  constexpr std::uint64_t kHigh = kLow * 10;            // 10^17
  // The decimal exponent x (10^x <= magnitude < 10^(x+1)): the logarithm's
  // guess, corrected by the digits it gives.
  int x = static_cast<int>(std::floor(std::log10(magnitude)));
  std::uint64_t digits = 0;
  for (int attempt = 0;; ++attempt) {
    const int k = 16 - x;
    if (attempt > 3 || k < 0 || k > 30) return nullptr;
    const Wide product = kPowersOfFive.value[k] * m;
    const int shift = e + k;
    Wide whole = 0;   // the scaled magnitude, cut to an integer
    bool up = false;  // whether it rounds up
    if (shift >= 0) {
      if (shift > 10) return nullptr;  // above 10^18: the guess was far off
      whole = product << shift;
    } else {
      if (-shift >= 127) return nullptr;
      const int s = -shift;
      whole = product >> s;
      const Wide rest = product - (whole << s);
      const Wide half = static_cast<Wide>(1) << (s - 1);
      up = rest > half || (rest == half && (whole & 1) != 0);
    }
    // The exponent is right when the cut value has 17 digits; rounding it up
    // may then reach 10^17, which is 10^16 at the next exponent.
    if (whole >= kHigh) {
      ++x;
    } else if (whole < kLow) {
      --x;
    } else {
      digits = static_cast<std::uint64_t>(whole) + (up ? 1 : 0);
      if (digits == kHigh) {
        digits = kLow;
        ++x;
      }
      break;
    }
  }
  char d[17];
  for (int i = 16; i >= 0; --i, digits /= 10) d[i] = static_cast<char>('0' + digits % 10);
  int last = 16;  // the last digit kept: trailing zeros go, as %g drops them
  while (last > 0 && d[last] == '0') --last;
  char* p = out;
  if (value < 0) *p++ = '-';
  if (x < -4) {
    *p++ = d[0];
    if (last > 0) {
      *p++ = '.';
      for (int i = 1; i <= last; ++i) *p++ = d[i];
    }
    *p++ = 'e';
    *p++ = '-';
    const int exponent = -x;
    *p++ = static_cast<char>('0' + exponent / 10);
    *p++ = static_cast<char>('0' + exponent % 10);
  } else if (x >= 0) {
    for (int i = 0; i <= x; ++i) *p++ = d[i];
    if (last > x) {
      *p++ = '.';
      for (int i = x + 1; i <= last; ++i) *p++ = d[i];
    }
  } else {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -x - 1; ++i) *p++ = '0';
    for (int i = 0; i <= last; ++i) *p++ = d[i];
  }
  return p;
}

}  // namespace

void AppendNumber(std::string& text, double value, const NumberFormat& format) {
  // to_chars with a precision writes as printf does in the C locale.
  char written[400];  // a fixed double with up to 60 decimals fits
  const bool fixed = format.style == NumberFormat::Style::Fixed;
  const bool roundTrip = format.style == NumberFormat::Style::RoundTrip;
  const int digits = roundTrip ? 17 : std::clamp(format.digits, 0, 60);
  const char* begin = written;
  const char* end = roundTrip ? RoundTripText(value, written) : nullptr;
  if (end == nullptr) {
    end = std::to_chars(written, written + sizeof written, value,
                        fixed ? std::chars_format::fixed : std::chars_format::general, digits)
              .ptr;
  }
  // Zero is never negative: -0 and what rounds to zero print without a sign
  // (a sign before nothing but zeros, the point and an exponent).
  if (*begin == '-' &&
      std::find_if(begin, end, [](char c) { return (c >= '1' && c <= '9') || c == 'n' || c == 'i'; }) == end)
    ++begin;
  const std::size_t at = text.size();
  text.append(begin, end);
  if (format.separator != '.')
    std::replace(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), '.', format.separator);
}

std::string FormatNumber(double value, const NumberFormat& format) {
  std::string text;
  AppendNumber(text, value, format);
  return text;
}

std::string FormatRoundTrip(double value) {
  return FormatNumber(value, {NumberFormat::Style::RoundTrip, 17, '.'});
}

void AppendRoundTrip(std::string& text, double value) {
  AppendNumber(text, value, {NumberFormat::Style::RoundTrip, 17, '.'});
}

}  // namespace duroridu
