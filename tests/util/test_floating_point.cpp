/*
 * Pins down the extended type, the texts of the floating-point and I/O errors, the narrowing to
 * double and the full stop added for an error box. The error texts are compared character for
 * character, and some of them are also passed through ErrorBoxText, so a change of wording or of
 * its last character can affect both.
 */
#include "util/FloatingPoint.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace duroridu {
namespace {

// This holds where long double is the x87 80-bit format; the tests below with L literals depend on
// its wider range and precision.
TEST(FloatingPoint, ExtendedHasA64BitSignificand) {
  EXPECT_EQ(std::numeric_limits<Extended>::digits, 64);
}

TEST(FloatingPoint, ErrorMessagesAreExact) {
  EXPECT_STREQ(InvalidOperationError().what(), "Invalid floating point operation");
  EXPECT_STREQ(DivisionByZeroError().what(), "Floating point division by zero");
  EXPECT_STREQ(OverflowError().what(), "Floating point overflow");
  EXPECT_STREQ(ConversionError("2,5").what(), "'2,5' is not a valid floating point value");
  EXPECT_STREQ(ConversionError("  x ").what(), "'  x ' is not a valid floating point value");
}

// Codes without a text of their own, zero and negative ones included, fall back to "I/O error" and
// the number.
TEST(FloatingPoint, InputOutputMessagesFollowTheCodeTable) {
  const struct {
    int code;
    const char* text;
  } cases[] = {{2, "File not found"},
               {3, "Invalid filename"},
               {4, "Too many open files"},
               {5, "File access denied"},
               {100, "Read beyond end of file"},
               {101, "Disk full"},
               {106, "Invalid numeric input"},
               {13, "I/O error 13"},
               {0, "I/O error 0"},
               {-7, "I/O error -7"}};
  for (const auto& c : cases) {
    EXPECT_EQ(IoErrorMessage(c.code), c.text);
    InputOutputError error(c.code);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_STREQ(error.what(), c.text);
  }
}

TEST(FloatingPoint, RoundToDoubleOverflowsOnlyForFiniteValuesBeyondTheDoubleRange) {
  EXPECT_EQ(RoundToDouble(1.5L), 1.5);
  EXPECT_EQ(RoundToDouble(static_cast<Extended>(DBL_MAX)), DBL_MAX);
  // Twice DBL_MAX is still finite as an Extended, so it is the narrowing that overflows, not the
  // product.
  EXPECT_THROW(RoundToDouble(static_cast<Extended>(DBL_MAX) * 2.0L), OverflowError);
  EXPECT_THROW(RoundToDouble(-static_cast<Extended>(DBL_MAX) * 2.0L), OverflowError);
  // Too small for a double: subnormal or zero, no error.
  EXPECT_EQ(RoundToDouble(1e-400L), 0.0);
  // 1e-310 lies below DBL_MIN, about 2.2e-308, but above the smallest subnormal, so it must not be
  // flushed to zero.
  EXPECT_GT(RoundToDouble(1e-310L), 0.0);
  // 0.1L is not the double 0.1 until it is rounded.
  EXPECT_NE(0.1L, static_cast<Extended>(0.1));
  EXPECT_EQ(RoundToDouble(0.1L), 0.1);
  EXPECT_TRUE(std::isinf(RoundToDouble(std::numeric_limits<Extended>::infinity())));
}

// Only the last character decides: '-' (45) and '.' (46) add nothing, while '/' (47) does. An
// empty text has no last character and stays empty.
TEST(FloatingPoint, ErrorBoxAddsAFullStopAfterCharactersSortingAfterThePoint) {
  EXPECT_EQ(ErrorBoxText("File not found"), "File not found.");
  EXPECT_EQ(ErrorBoxText("'2,5' is not a valid floating point value"),
            "'2,5' is not a valid floating point value.");
  EXPECT_EQ(ErrorBoxText("Read Initial File first!!!"), "Read Initial File first!!!");
  EXPECT_EQ(ErrorBoxText("(see above)"), "(see above)");
  EXPECT_EQ(ErrorBoxText("Done."), "Done.");
  EXPECT_EQ(ErrorBoxText("a-"), "a-");
  EXPECT_EQ(ErrorBoxText("I/O error 13"), "I/O error 13.");  // digits sort after '.'
  EXPECT_EQ(ErrorBoxText("x/"), "x/.");
  EXPECT_EQ(ErrorBoxText(""), "");
}

}  // namespace
}  // namespace duroridu
