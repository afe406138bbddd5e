#include "util/PowerOfTen.h"

#include <gtest/gtest.h>

#include <fpu_control.h>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace duroridu {
namespace {

// glibc's strtold rounds correctly in the current rounding mode, which makes
// it an independent reference for every power in the extended range.
Extended Reference(int k, int rounding = FE_TONEAREST) {
  const int saved = fegetround();
  fesetround(rounding);
  const Extended value = std::strtold(("1e" + std::to_string(k)).c_str(), nullptr);
  fesetround(saved);
  return value;
}

TEST(PowerOfTen, EveryFinitePowerIsCorrectlyRounded) {
  for (int n = 0; n <= 4932; ++n) {
    ASSERT_EQ(PowerOfTen(n), Reference(n)) << "10^" << n;
  }
}

TEST(PowerOfTen, SmallPowersAreExact) {
  // 10^27 = 5^27 * 2^27 still fits the 64-bit significand; 10^28 does not.
  EXPECT_EQ(PowerOfTen(0), 1.0L);
  EXPECT_EQ(PowerOfTen(3), 1000.0L);
  EXPECT_EQ(PowerOfTen(27), std::ldexp(7450580596923828125.0L, 27));
  EXPECT_NE(Reference(28, FE_UPWARD), Reference(28, FE_DOWNWARD));
  EXPECT_EQ(PowerOfTen(28), Reference(28));
}

TEST(PowerOfTen, RepeatedMultiplicationWouldDrift) {
  Extended product = 1;
  int differing = 0;
  for (int n = 1; n <= 4932; ++n) {
    product *= 10;
    if (product != PowerOfTen(n)) ++differing;
  }
  EXPECT_GT(differing, 0);
}

TEST(PowerOfTen, BeyondTheExtendedRangeIsInfinite) {
  EXPECT_TRUE(std::isfinite(PowerOfTen(4932)));
  for (int n : {4933, 5119, 10000, std::numeric_limits<int>::max()}) {
    EXPECT_EQ(PowerOfTen(n), std::numeric_limits<Extended>::infinity()) << n;
  }
  EXPECT_THROW(PowerOfTen(-1), std::out_of_range);
}

// The table is built on first use, from whatever state the caller is in. The
// check runs in a fresh process (threadsafe death-test style re-runs this
// test alone) so that the table there is built under an upward rounding mode
// and a 53-bit significand.
TEST(PowerOfTenDeathTest, TableBuiltUnderAnOddCallerIsExact) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<Extended> expected;
        for (int n = 0; n <= 4932; ++n) expected.push_back(Reference(n));
        fesetround(FE_UPWARD);
        fpu_control_t control;
        _FPU_GETCW(control);
        control = static_cast<fpu_control_t>((control & ~_FPU_EXTENDED) | _FPU_DOUBLE);
        _FPU_SETCW(control);
        const Extended first = PowerOfTen(300);  // builds the table
        control = static_cast<fpu_control_t>(control | _FPU_EXTENDED);
        _FPU_SETCW(control);
        fesetround(FE_TONEAREST);
        int wrong = first == expected[300] ? 0 : 1;
        for (int n = 0; n <= 4932; ++n) {
          if (PowerOfTen(n) != expected[static_cast<std::size_t>(n)]) ++wrong;
        }
        std::exit(wrong == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Rounding the reference up and down brackets the exact power: equal bounds
// mean it is exact, otherwise the upper bound lies above and the lower below.
TEST(CompareWithPowerOfTen, AgreesWithDirectedRoundings) {
  for (int k = -4950; k <= 4932; k += (k > -400 && k < 400) ? 1 : 7) {
    const Extended up = Reference(k, FE_UPWARD);
    const Extended down = Reference(k, FE_DOWNWARD);
    if (up == down) {
      ASSERT_EQ(CompareWithPowerOfTen(up, k), 0) << k;
    } else {
      ASSERT_EQ(CompareWithPowerOfTen(up, k), 1) << k;
      ASSERT_EQ(CompareWithPowerOfTen(down, k), -1) << k;
    }
  }
}

TEST(CompareWithPowerOfTen, ExamplesAndSubnormals) {
  EXPECT_EQ(CompareWithPowerOfTen(1000, 3), 0);
  EXPECT_EQ(CompareWithPowerOfTen(999.5L, 3), -1);
  EXPECT_EQ(CompareWithPowerOfTen(1000.5L, 3), 1);
  EXPECT_EQ(CompareWithPowerOfTen(1, 0), 0);
  EXPECT_EQ(CompareWithPowerOfTen(0.1L, -1), 1);
  EXPECT_EQ(CompareWithPowerOfTen(0.1, -1), 1);  // the double 0.1 is above 1/10 too
  EXPECT_EQ(CompareWithPowerOfTen(0.3, -1), 1);
  EXPECT_EQ(CompareWithPowerOfTen(0.09, -1), -1);
  const Extended smallest_double = std::numeric_limits<double>::denorm_min();  // 4.94e-324
  EXPECT_EQ(CompareWithPowerOfTen(smallest_double, -324), 1);
  EXPECT_EQ(CompareWithPowerOfTen(smallest_double, -323), -1);
  const Extended smallest = std::numeric_limits<Extended>::denorm_min();  // 3.65e-4951
  EXPECT_EQ(CompareWithPowerOfTen(smallest, -4951), 1);
  EXPECT_EQ(CompareWithPowerOfTen(smallest, -4950), -1);
  EXPECT_EQ(CompareWithPowerOfTen(std::numeric_limits<Extended>::max(), 4932), 1);
  EXPECT_EQ(CompareWithPowerOfTen(std::numeric_limits<Extended>::max(), 4933), -1);
}

}  // namespace
}  // namespace duroridu
