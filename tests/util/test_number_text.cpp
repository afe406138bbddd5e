#include "util/NumberText.h"

#include <gtest/gtest.h>

#include <fpu_control.h>
#include <cfenv>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CallerState.h"
#include "util/PowerOfTen.h"

namespace duroridu {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct FormatCase {
  double value;
  const char* fixed;
  const char* general;
};

TEST(FormatNumbers, TableOfValues) {
  const FormatCase cases[] = {
      {1, "   1.000", "1"},
      {0.5, "   0.500", "0.5"},
      {-0.5, "  -0.500", "-0.5"},
      {0.0625, "   0.063", "0.0625"},  // a tie at the third decimal goes away from zero
      {-0.0625, "  -0.063", "-0.0625"},
      {-0.0004, "   0.000", "-0.0004"},  // rounds to zero: no minus sign
      {0.0, "   0.000", "0"},
      {-0.0, "   0.000", "0"},
      {10 - 0.0004, "  10.000", "9.9996"},  // carry into the integer part
      {12345.6789, "12345.679", "12345.6789"},
      {1.0 / 3, "   0.333", "0.333333333333333"},
      {2.0 / 3, "   0.667", "0.666666666666667"},
      {0.0001, "   0.000", "0.0001"},
      {0.00001, "   0.000", "1E-5"},
      {-2.5e-7, "   0.000", "-2.5E-7"},
      {1e15, "1000000000000000.000", "1E15"},
      {999999999999999, "999999999999999.000", "999999999999999"},
      {1e20, "   1E020", "1E20"},
      {std::nan(""), "     NAN", "NAN"},
      {-std::nan(""), "     NAN", "NAN"},
      {kInf, "     INF", "INF"},
      {-kInf, "    -INF", "-INF"},
      // The header's examples and further layouts.
      {0.0005, "   0.001", "0.0005"},  // the kept part is empty and rounds up
      {-0.0006, "  -0.001", "-0.0006"},
      {123, " 123.000", "123"},
      {1234567.5, "1234567.500", "1234567.5"},
      {100, " 100.000", "100"},
      {0.001, "   0.001", "0.001"},
      {0.1, "   0.100", "0.1"},
      {-1e-300, "   0.000", "-1E-300"},
      {123456789012345678.0, "123456789012345680.000", "1.23456789012346E17"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatFixed(c.value), c.fixed) << c.general;
    EXPECT_EQ(FormatGeneral(c.value), c.general) << c.fixed;
  }
}

// Digits are first rounded to 18 significant digits, then half away from zero
// at the limit. Where the first step makes a 5, the result differs from a
// single correct rounding.
TEST(FormatNumbers, RoundingInTwoSteps) {
  // 1.0605 is 1.06049999999999999822... as a double; 18 digits give ...0500.
  EXPECT_EQ(FormatFixed(1.0605), "   1.061");
  // 1.234567890123905 is 1.2345678901239049999... as a double.
  EXPECT_EQ(FormatGeneral(1.234567890123905), "1.23456789012391");
  // 1.0005 is 1.00049999999999994493...: 18 digits still end in 4999..., down.
  EXPECT_EQ(FormatFixed(1.0005), "   1.000");
  // 2.0005 is 2.00050000000000016697...: up, as a correct rounding would.
  EXPECT_EQ(FormatFixed(2.0005), "   2.001");
}

TEST(FormatNumbers, MagnitudeEdges) {
  // Exact powers of ten land on the right exponent.
  EXPECT_EQ(FormatFixed(1e18), "   1E018");
  EXPECT_EQ(FormatGeneral(1e18), "1E18");
  EXPECT_EQ(FormatGeneral(1e16), "1E16");
  EXPECT_EQ(FormatGeneral(1e-3), "0.001");
  EXPECT_EQ(FormatGeneral(1e-300), "1E-300");
  EXPECT_EQ(FormatGeneral(1e300), "1E300");
  // The double nearest 10^300 is 1.0000000000000000525...E300.
  EXPECT_EQ(FormatFixed(1e300), "1.00000000000000005E300");
  for (int k = -300; k <= 300; ++k) {
    const double power = std::stod("1e" + std::to_string(k));
    const std::string text = FormatGeneral(power);
    if (k >= 0 && k <= 14) {
      EXPECT_EQ(text, "1" + std::string(static_cast<std::size_t>(k), '0'));
    } else if (k < 0 && k >= -4) {
      EXPECT_EQ(text, "0." + std::string(static_cast<std::size_t>(-k - 1), '0') + "1");
    } else {
      EXPECT_EQ(text, "1E" + std::to_string(k));
    }
  }
  // The largest double below 10^18: 18 digits for the fixed form, a carry
  // through fifteen nines for the general one.
  const double below = std::nextafter(1e18, 0.0);  // 999999999999999872
  EXPECT_EQ(FormatFixed(below), "999999999999999872.000");
  EXPECT_EQ(FormatGeneral(below), "1E18");
  EXPECT_EQ(FormatFixed(DBL_MAX), "1.79769313486231571E308");
  EXPECT_EQ(FormatGeneral(-DBL_MAX), "-1.79769313486232E308");
  EXPECT_EQ(FormatGeneral(DBL_MIN), "2.2250738585072E-308");
  EXPECT_EQ(FormatGeneral(std::numeric_limits<double>::denorm_min()), "4.94065645841247E-324");
  EXPECT_EQ(FormatFixed(-std::numeric_limits<double>::denorm_min()), "   0.000");
}

TEST(FormatNumbers, CommaSeparator) {
  EXPECT_EQ(FormatFixed(1, ','), "   1,000");
  EXPECT_EQ(FormatGeneral(0.5, ','), "0,5");
  EXPECT_EQ(FormatGeneral(-2.5e-7, ','), "-2,5E-7");
  EXPECT_EQ(FormatFixed(DBL_MAX, ','), "1,79769313486231571E308");
}

// Zero is never printed negative, whatever the style; other negatives keep
// their sign.
TEST(FormatNumbers, NoNegativeZero) {
  const NumberFormat general{NumberFormat::Style::General, 4, '.'};
  const NumberFormat fixed{NumberFormat::Style::Fixed, 3, ','};
  EXPECT_EQ(FormatNumber(-0.0, general), "0");
  EXPECT_EQ(FormatNumber(-0.0001, fixed), "0,000");
  EXPECT_EQ(FormatRoundTrip(-0.0), "0");
  EXPECT_EQ(FormatNumber(-0.001, fixed), "-0,001");
  EXPECT_EQ(FormatNumber(-1e-7, general), "-1e-07");
  EXPECT_EQ(FormatNumber(-HUGE_VAL, general), "-inf");
}

// The CSV numbers are printf's %.17g in the C locale (as to_chars with
// precision 17 writes it), whatever way they are made: random doubles of
// every magnitude, the neighbours of powers of ten (where the exponent
// changes, or 17 nines round up to the next one), and halves at the 18th
// digit (rounded to even).
TEST(FormatNumbers, RoundTripIsPrintfsSeventeenDigits) {
  const auto printf17 = [](double value) {
    char text[64];
    std::string written(text,
                        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17).ptr);
    return written == "-0" ? std::string("0") : written;
  };
  std::vector<double> values = {0.1,   1.0 / 3, 2.0 / 3, 10,  1e-5, 9.9999999999999995e-08, 1e16, 1e17,
                                1e-11, 5e-324,  DBL_MAX, 0.0, -0.0, 123456789012345680.0};
  for (int k = -14; k <= 18; ++k) {
    double below = std::pow(10.0, k), above = below;
    for (int step = 0; step < 8; ++step) {
      values.insert(values.end(), {below, above, -below});
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, kInf);
    }
  }
  for (std::uint64_t m = 4000000000000001; m < 4000000000000401; m += 2)
    values.insert(values.end(), {m / 4.0, m / 8.0, m / 16.0});
  std::uint64_t state = 88172645463325252ULL;  // xorshift64
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 100000; ++i) {
    const double magnitude = std::pow(10.0, -14.0 + 32.0 * static_cast<double>(next() >> 11) * 0x1p-53);
    values.push_back((next() & 1) != 0 ? -magnitude : magnitude);
    std::uint64_t bits = next();
    double any = 0;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  for (const double value : values) {
    ASSERT_EQ(FormatRoundTrip(value), printf17(value)) << std::hexfloat << value;
    std::string appended = "x,";
    AppendRoundTrip(appended, value);
    ASSERT_EQ(appended, "x," + printf17(value));
  }
}

TEST(FormatNumbers, Integers) {
  EXPECT_EQ(FormatInteger(0), "0");
  EXPECT_EQ(FormatInteger(3), "3");
  EXPECT_EQ(FormatInteger(-12), "-12");
  EXPECT_EQ(FormatInteger(INT32_MIN), "-2147483648");
  EXPECT_EQ(FormatInteger(INT32_MAX), "2147483647");
}

struct ParseCase {
  const char* text;
  Extended value;
};

TEST(ParseTypedNumber, GoodTexts) {
  const ParseCase cases[] = {
      {"1", 1},
      {"  -3.75e+2  ", -375},
      {"+.5", 0.5},
      {"5.", 5},
      {".", 0},
      {"-.", 0},
      {"1E", 1},
      {"1e+", 1},
      {"1e-", 1},
      {"0.1", 0.1L},  // one correctly rounded division: the extended 0.1
      {"123.456", 123.456L},
      {"1e0000000003", 1000},  // leading zeros do not count towards 500
      {"2.5E-3", 0.0025L},
      {"0e4999", 0},   // zero stays zero even where 10^X is infinite
      {"1e-4999", 0},  // underflow is no failure
      {"   7", 7},
      {"7   ", 7},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(ParseTypedNumber(c.text), c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(ParseTypedNumber("1e0499"), PowerOfTen(499));
  EXPECT_EQ(ParseTypedNumber("1e-0499"), 1 / PowerOfTen(499));
  EXPECT_EQ(ParseTypedNumber("1e4932"), PowerOfTen(4932));
}

TEST(ParseTypedNumber, SignOfZero) {
  EXPECT_TRUE(std::signbit(ParseTypedNumber("-0")));
  EXPECT_TRUE(std::signbit(ParseTypedNumber("-0.000e7")));
  EXPECT_TRUE(std::signbit(ParseTypedNumber("-1e-4999")));
  EXPECT_FALSE(std::signbit(ParseTypedNumber("0")));
  EXPECT_FALSE(std::signbit(ParseTypedNumber("+0")));
}

TEST(ParseTypedNumber, TinyResultsBecomeSubnormal) {
  const Extended tiny = ParseTypedNumber("1e-4940");  // 10^4940 is infinite: zero
  EXPECT_EQ(tiny, 0);
  const Extended subnormal = ParseTypedNumber("1e-4932");  // 1 / 10^4932, one division
  EXPECT_EQ(std::fpclassify(subnormal), FP_SUBNORMAL);
  EXPECT_EQ(subnormal, 1 / PowerOfTen(4932));
  EXPECT_EQ(ParseTypedNumber("25e-4932"), 25 / PowerOfTen(4932));
}

// Every digit goes into the one extended mantissa, so a long text is read the
// same way as a short one until the mantissa itself leaves the range.
TEST(ParseTypedNumber, LongTexts) {
  EXPECT_EQ(ParseTypedNumber("0." + std::string(30, '0') + "1e31"), 1);
  EXPECT_EQ(ParseTypedNumber("0." + std::string(6000, '0') + "1"), 0);
  // Beyond 10^27 the digit-by-digit mantissa is rounded at each step, so 10^40
  // written out and scaled back is not exactly 1.
  Extended mantissa = 1;
  for (int i = 0; i < 40; ++i) mantissa = mantissa * 10;
  EXPECT_EQ(ParseTypedNumber("1" + std::string(40, '0') + "e-40"), mantissa / PowerOfTen(40));
  EXPECT_THROW(ParseTypedNumber(std::string(5000, '9')), ConversionError);
  EXPECT_THROW(ParseTypedNumber(std::string(5000, '9') + "e-5000"), ConversionError);
}

TEST(ParseTypedNumber, BadTextsCarryTheWholeText) {
  const char* const bad[] = {"",       "+",      "-",     "   ",   "2,5",    "1,000",  "\t1",     "1 e3",
                             "0x10",   "inf",    "1.2.3", "- 1",   "1e5000", "0e5000", "1e-5000", "1e4999",
                             "1e4933", "2e4932", "e5",    "1e++2", "1 1",    "1e3.5",  "1\n",     "١"};
  for (const char* text : bad) {
    try {
      ParseTypedNumber(text);
      ADD_FAILURE() << "accepted \"" << text << '"';
    } catch (const ConversionError& error) {
      EXPECT_EQ(error.message(), std::string("'") + text + "' is not a valid floating point value");
    }
  }
}

TEST(ParseTypedNumber, CommaSeparator) {
  EXPECT_EQ(ParseTypedNumber("2,5", ','), 2.5L);
  EXPECT_EQ(ParseTypedNumber(" -,5e1 ", ','), -5);
  EXPECT_EQ(ParseTypedNumber(",", ','), 0);
  for (const char* text : {"2.5", "1,000,0", "."}) {
    EXPECT_THROW(ParseTypedNumber(text, ','), ConversionError) << text;
  }
  try {
    ParseTypedNumber(" 2.5", ',');
    ADD_FAILURE();
  } catch (const ConversionError& error) {
    EXPECT_STREQ(error.what(), "' 2.5' is not a valid floating point value");
    EXPECT_EQ(ErrorBoxText(error.what()), "' 2.5' is not a valid floating point value.");
  }
}

// The caller's rounding mode, precision control and exception flags survive
// a conversion, also one that fails or underflows, and do not change its
// result.
TEST(NumberTextEnvironment, CallersStateIsRestored) {
  // A caller with odd settings: rounding upward, 53-bit significand, one flag set.
  std::optional<test::CallerState> caller(std::in_place, _FPU_DOUBLE, FE_UPWARD);
  const fpu_control_t control = caller->Word();
  feraiseexcept(FE_DIVBYZERO);

  const Extended tenth = ParseTypedNumber("0.1");
  const Extended tiny = ParseTypedNumber("1e-4999");
  bool threw = false;
  try {
    ParseTypedNumber("1e4999");
  } catch (const ConversionError&) {
    threw = true;
  }
  const std::string third = FormatGeneral(1.0 / 3);
  const std::string fixed = FormatFixed(1.0605);

  const int flags = fetestexcept(FE_ALL_EXCEPT);
  const int rounding = fegetround();
  const fpu_control_t after = test::ControlWord();
  caller.reset();

  EXPECT_EQ(flags, FE_DIVBYZERO);
  EXPECT_EQ(rounding, FE_UPWARD);
  EXPECT_EQ(after, control);
  EXPECT_TRUE(threw);
  EXPECT_EQ(tenth, 0.1L);
  EXPECT_EQ(tiny, 0);
  EXPECT_EQ(third, "0.333333333333333");
  EXPECT_EQ(fixed, "   1.061");
}

}  // namespace
}  // namespace duroridu
