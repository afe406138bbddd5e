#include "model/LeafProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/FloatingPoint.h"

namespace duroridu {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ViewTangent, FollowsTheEightDecimalPi) {
  EXPECT_EQ(ViewTangent(0.0), 0.0);
  EXPECT_EQ(ViewTangent(-30.0), -ViewTangent(30.0));
  EXPECT_NEAR(ViewTangent(30.0), 1.0 / std::sqrt(3.0), 1e-8);
  // 3.14159265 lies below pi: 45 degrees falls just short of 1, 90 and 270
  // degrees stay finite, 180 degrees is a tiny negative number.
  EXPECT_NEAR(1.0 - ViewTangent(45.0), 1.795e-9, 0.01e-9);
  EXPECT_NEAR(ViewTangent(90.0), 5.5714e8, 0.0001e8);
  EXPECT_NEAR(ViewTangent(180.0), -3.5898e-9, 0.0001e-9);
  EXPECT_TRUE(std::isfinite(ViewTangent(270.0)));
  EXPECT_GT(ViewTangent(270.0), 1e8);
}

TEST(ViewTangent, RoundsTheRadianValueToDoubleBeforeTheTangent) {
  // Near 90 degrees the tangent magnifies the rounding of R a hundred million
  // times, so leaving R in extended precision changes the result.
  for (const double angle : {90.0, 89.9, 270.0, 38.0, -53.0}) {
    Extended r = static_cast<Extended>(angle) * static_cast<Extended>(3.14159265);
    r = r / 180.0L;
    const double expected = static_cast<double>(tanl(static_cast<Extended>(static_cast<double>(r))));
    EXPECT_EQ(ViewTangent(angle), expected) << angle;
  }
}

TEST(ViewTangent, RefusesRadianValuesFrom2To63On) {
  // 2^63 radians is about 5.2846e20 degrees.
  EXPECT_NO_THROW(ViewTangent(5.28e20));
  EXPECT_NO_THROW(ViewTangent(-5.28e20));
  for (const double angle : {5.29e20, -5.29e20, 1e21, 1e300, kInf, -kInf, kNaN}) {
    EXPECT_THROW(ViewTangent(angle), InvalidOperationError) << angle;
  }
}

// The extinction coefficient written out once more, step by step, with the
// constants in extended precision.
double ReferenceExtinction(double tanTheta, double x) {
  const Extended b = static_cast<Extended>(x) + 1.182L;
  const Extended power = expl(-0.733L * logl(b));
  const Extended den = 1.774L * power + static_cast<Extended>(x);
  const Extended t = tanTheta;
  const Extended xe = x;
  return static_cast<double>(sqrtl(t * t + xe * xe) / den);
}

TEST(ExtinctionCoefficient, KnownValues) {
  const struct {
    double tanTheta, x, k, tolerance;
  } cases[] = {
      {0.0, 1.0, 0.500, 0.001},
      {1.0, 1.0, 0.707, 0.001},
      {0.0, 0.1, 0.063, 0.001},
      {0.0, 10.0, 0.97, 0.01},
      {ViewTangent(60.0), 1.0, 0.99, 0.01},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(ExtinctionCoefficient(c.tanTheta, c.x), c.k, c.tolerance) << c.tanTheta << " " << c.x;
  }
  EXPECT_LT(ExtinctionCoefficient(ViewTangent(60.0), 1.0), 1.0);
}

TEST(ExtinctionCoefficient, DependsOnTheTangentOnlyThroughItsSquare) {
  for (const double t : {0.1, 1.0, 2.5, ViewTangent(90.0)}) {
    EXPECT_EQ(ExtinctionCoefficient(t, 1.3), ExtinctionCoefficient(-t, 1.3)) << t;
  }
}

TEST(ExtinctionCoefficient, MatchesTheExtendedFormulaToTheLastBit) {
  // Constants held as doubles instead of extended values change the last bit
  // of about one result in twenty on this grid.
  for (int i = 0; i <= 120; ++i) {
    const double t = i * 0.05;
    for (int j = 0; j <= 40; ++j) {
      const double x = 0.1 + j * 0.25;
      ASSERT_EQ(ExtinctionCoefficient(t, x), ReferenceExtinction(t, x)) << t << " " << x;
    }
  }
  // The 90-degree tangent and the ends of the search interval.
  for (const double x : {0.1, 10.0, 10.1}) {
    EXPECT_EQ(ExtinctionCoefficient(ViewTangent(90.0), x), ReferenceExtinction(ViewTangent(90.0), x));
  }
}

TEST(ExtinctionCoefficient, RefusesArgumentsWithoutAFiniteCoefficient) {
  EXPECT_THROW(ExtinctionCoefficient(0.5, -2.0), InvalidOperationError);
  EXPECT_THROW(ExtinctionCoefficient(0.5, kNaN), InvalidOperationError);
  EXPECT_THROW(ExtinctionCoefficient(kNaN, 1.0), InvalidOperationError);
  EXPECT_THROW(ExtinctionCoefficient(kInf, 1.0), InvalidOperationError);
  EXPECT_THROW(ExtinctionCoefficient(0.5, kInf), InvalidOperationError);
}

TEST(MeanLeafAngle, KnownValues) {
  EXPECT_EQ(MeanLeafAngle(0.0), 90.0);
  EXPECT_EQ(MeanLeafAngle(-0.0), 90.0);
  EXPECT_EQ(MeanLeafAngle(1e6), 9.0);
  EXPECT_EQ(MeanLeafAngle(kInf), 9.0);
  EXPECT_NEAR(MeanLeafAngle(0.1), 86.05, 0.01);
  EXPECT_NEAR(MeanLeafAngle(1.0), 58.13, 0.01);
  EXPECT_NEAR(MeanLeafAngle(10.0), 9.546, 0.001);
  EXPECT_NEAR(MeanLeafAngle(-1.0), 142.5, 0.1);
  // Bit for bit: exponential, then times 0.9, plus 0.1, times 90, each in
  // extended precision with extended constants.
  for (const double x : {0.1, 0.5, 1.0, 2.99951171875, 9.99560546875, -3.0}) {
    Extended m = expl(-0.5L * static_cast<Extended>(x));
    m = m * 0.9L;
    m = m + 0.1L;
    m = m * 90.0L;
    EXPECT_EQ(MeanLeafAngle(x), static_cast<double>(m)) << x;
  }
}

TEST(MeanLeafAngle, OverflowsForLargeNegativeX) {
  EXPECT_TRUE(std::isfinite(MeanLeafAngle(-1400.0)));
  // Beyond the double range, then beyond the extended range of the exponential.
  for (const double x : {-1420.0, -2000.0, -22000.0, -23000.0, -1e6, -kInf}) {
    EXPECT_THROW(MeanLeafAngle(x), OverflowError) << x;
  }
  EXPECT_THROW(MeanLeafAngle(kNaN), InvalidOperationError);
}

}  // namespace
}  // namespace duroridu
