// Every computing entry point of the core gives the same bits whatever the
// caller's x87 precision and rounding mode and SSE settings (rounding,
// flush-to-zero, denormals-are-zero), and hands the caller's floating-point
// state back unchanged.
#include <fpu_control.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfenv>
#include <string>
#include <vector>

#include "input/MeasurementFile.h"
#include "input/MeasurementReader.h"
#include "model/CanopyInversion.h"
#include "model/LeafProjection.h"
#include "tests/support/CallerState.h"
#include "tests/support/FakeQuestions.h"
#include "util/ExtendedArithmetic.h"
#include "util/NumberText.h"

namespace duroridu {
namespace {

// Everything the core computes for the examples and a few numbers, as
// extended values and texts.
struct Results {
  std::vector<Extended> values;
  std::vector<std::string> texts;
};

Results ComputeEverything() {
  Results r;
  for (const char* name : {"beech.dat", "birch-two-headers.txt", "maize.txt", "zero-ring.txt"}) {
    MeasurementFile file = MeasurementFile::Open(std::string(DURORIDU_EXAMPLES "/") + name);
    ScriptedQuestions questions;
    TMeasurementTable table;
    ReadMeasurements(file, questions, table);
    for (int i = 1; i <= table.MeasurementCount; ++i) r.values.push_back(table[i].Transmittance);
    const TInversionOutcome outcome = InvertCanopy(table);
    r.values.insert(r.values.end(), {outcome.Result->X, outcome.Result->LAI, outcome.Result->MLA});
  }
  {
    // Subnormal transmittances: no zero to correct, and a deep canopy.
    MeasurementFile file = MeasurementFile::FromBytes("10 4.9e-324\n30 1e-310\n50 2.5e-308\n70 0.2\n");
    ScriptedQuestions questions;
    TMeasurementTable table;
    ReadMeasurements(file, questions, table);
    r.texts.insert(r.texts.end(), questions.calls.begin(), questions.calls.end());
    for (int i = 1; i <= table.MeasurementCount; ++i) r.values.push_back(table[i].Transmittance);
    const TInversionOutcome outcome = InvertCanopy(table);
    r.values.insert(r.values.end(), {outcome.Result->X, outcome.Result->LAI, outcome.Result->MLA});
  }
  for (const char* token : {"0.1", "1.2345678901234567891e-3", "3.14159e300", "7e-4940"}) {
    r.values.push_back(*ParseFileNumber(token));
  }
  for (const char* typed : {"0.1", " 2.5e-7 ", "123456789.123456789"})
    r.values.push_back(ParseTypedNumber(typed));
  r.values.push_back(ViewTangent(37.3));
  r.values.push_back(ExtinctionCoefficient(0.7, 2.3));
  r.values.push_back(MeanLeafAngle(1.7));
  r.texts = {FormatFixed(1.0605), FormatGeneral(2.0 / 3), FormatGeneral(0.1)};
  return r;
}

using test::CallerState;

TEST(ArithmeticRules, ResultsDoNotDependOnTheCallersPrecisionOrRounding) {
  const Results expected = ComputeEverything();
  for (const test::OddCaller& c : test::kOddCallers) {
    SCOPED_TRACE(c.name);
    const CallerState state(c.precision, c.rounding);
    const unsigned short word = FloatingPointControlWord();
    // The state is really in force: a bare extended division shows it.
    volatile Extended one = 1, three = 3;
    EXPECT_NE(one / three, 1.0L / 3.0L);
    feclearexcept(FE_ALL_EXCEPT);

    const Results got = ComputeEverything();
    ASSERT_EQ(got.values.size(), expected.values.size());
    for (std::size_t i = 0; i < got.values.size(); ++i) EXPECT_EQ(got.values[i], expected.values[i]) << i;
    EXPECT_EQ(got.texts, expected.texts);

    EXPECT_EQ(FloatingPointControlWord(), word) << "the caller's control word comes back";
    EXPECT_EQ(fegetround(), c.rounding);
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0) << "no flag raised inside stays behind";
  }
}

// MXCSR as numeric libraries leave it: subnormals flushed to zero, rounding
// toward zero on the SSE unit alone, a flag raised.
TEST(ArithmeticRules, ResultsDoNotDependOnTheCallersSseSettings) {
  const Results expected = ComputeEverything();
  ASSERT_NE(expected.values.size(), 0u);
  const unsigned saved = _mm_getcsr();
  const unsigned rounding[] = {_MM_ROUND_NEAREST, _MM_ROUND_TOWARD_ZERO, _MM_ROUND_UP};
  for (const unsigned mode : rounding) {
    SCOPED_TRACE(mode);
    const unsigned caller =
        (saved & ~_MM_ROUND_MASK) | mode | kMxcsrFlushToZero | kMxcsrDenormalsAreZero | _MM_EXCEPT_INEXACT;
    _mm_setcsr(caller);
    volatile double subnormal = 4.9e-324;
    volatile bool flushed = subnormal == 0.0;  // DAZ really is in force (volatile: kept before the reset)
    const Results got = ComputeEverything();
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_TRUE(flushed);
    EXPECT_EQ(after, caller) << "the caller's MXCSR comes back whole";
    ASSERT_EQ(got.values.size(), expected.values.size());
    for (std::size_t i = 0; i < got.values.size(); ++i) EXPECT_EQ(got.values[i], expected.values[i]) << i;
    EXPECT_EQ(got.texts, expected.texts);
  }
}

// A caller already under the rules (every thread starts so): the scopes
// change nothing there, but the flags raised inside must still be forgotten
// and the caller's own flags kept, on either unit.
TEST(ArithmeticRules, UnderTheRulesTheScopeKeepsTheCallersFlagsAndForgetsItsOwn) {
  const Results expected = ComputeEverything();
  struct Case {
    const char* name;
    int raised;  // FE_DIVBYZERO is raised on the SSE unit, FE_INEXACT on the x87
  };
  for (const Case& c : {Case{"no flag", 0}, Case{"an SSE flag", FE_DIVBYZERO},
                        Case{"an x87 flag", FE_INEXACT}, Case{"both", FE_DIVBYZERO | FE_INEXACT}}) {
    SCOPED_TRACE(c.name);
    const CallerState state(_FPU_EXTENDED, FE_TONEAREST);
    if (c.raised != 0) feraiseexcept(c.raised);
    const unsigned short word = FloatingPointControlWord();
    const unsigned mxcsr = _mm_getcsr();
    const Results got = ComputeEverything();
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), c.raised);
    EXPECT_EQ(FloatingPointControlWord(), word);
    EXPECT_EQ(_mm_getcsr(), mxcsr);
    ASSERT_EQ(got.values.size(), expected.values.size());
    for (std::size_t i = 0; i < got.values.size(); ++i) EXPECT_EQ(got.values[i], expected.values[i]) << i;
    EXPECT_EQ(got.texts, expected.texts);
  }
}

TEST(ArithmeticRules, TheScopeKeepsTheCallersFlagsAndRestoresOnAnException) {
  const CallerState state(_FPU_DOUBLE, FE_DOWNWARD);
  feraiseexcept(FE_INEXACT);
  const unsigned short word = FloatingPointControlWord();
  EXPECT_THROW(ExtinctionCoefficient(0.5, -2.0), InvalidOperationError);
  EXPECT_THROW(ParseTypedNumber("1e4999"), ConversionError);
  EXPECT_EQ(FloatingPointControlWord(), word);
  EXPECT_EQ(fegetround(), FE_DOWNWARD);
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);
}

}  // namespace
}  // namespace duroridu
