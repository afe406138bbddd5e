#include "model/CanopyInversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <stdexcept>

#include "model/LeafProjection.h"
#include "util/FloatingPoint.h"

namespace duroridu {
namespace {

// Five records at 7, 23, 38, 53 and 68 degrees of a canopy with LAI 3 and
// leaf angle parameter x0: T = exp(-3 K).
TMeasurementTable ModelTable(double x0) {
  TMeasurementTable table;
  int slot = 0;
  for (const double angle : {7.0, 23.0, 38.0, 53.0, 68.0}) {
    ++slot;
    table[slot].Angle = angle;
    table[slot].Transmittance = std::exp(-3.0 * ExtinctionCoefficient(ViewTangent(angle), x0));
    table[slot].Extra = 100.0 + slot;
  }
  table.MeasurementCount = slot;
  return table;
}

// Same count and the same bits in every slot.
bool SameTable(const TMeasurementTable& a, const TMeasurementTable& b) {
  if (a.MeasurementCount != b.MeasurementCount) return false;
  for (int i = 1; i <= TMeasurementTable::kSlots; ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(TMeasurement)) != 0) return false;
  }
  return true;
}

struct Bisection {
  double x;
  int passes;
};

// The midpoints of a search in which every criterion has the same sign, in
// the same double-rounded arithmetic: where the smallest and the largest X
// that a run can hand back lie.
Bisection OneSidedSearch(bool upperMoves) {
  double lower = 0.1, upper = 10.0, x = 1.0;
  int passes = 0;
  for (;;) {
    ++passes;
    (upperMoves ? upper : lower) = x;
    x = static_cast<double>((static_cast<Extended>(upper) + lower) / 2.0L);
    if (static_cast<Extended>(upper) - lower < 0.01L) return {x, passes};
  }
}

TEST(CanopyInversion, OneSidedSearchesEndAtTheEdgesOfTheInterval) {
  const Bisection low = OneSidedSearch(true);
  EXPECT_EQ(low.passes, 8);
  EXPECT_NEAR(low.x, 0.1 + 0.9 / 256, 1e-15);
  const Bisection high = OneSidedSearch(false);
  EXPECT_EQ(high.passes, 11);
  EXPECT_NEAR(high.x, 10.0 - 9.0 / 2048, 1e-15);
}

TEST(CanopyInversion, RecoversTheModelCanopy) {
  const struct {
    double x0;
    int passes;
    double mla;
  } cases[] = {{0.5, 8, 72.2}, {3.0, 11, 27.1}};
  for (const auto& c : cases) {
    const TInversionOutcome outcome = InvertCanopy(ModelTable(c.x0));
    ASSERT_TRUE(outcome.Result.has_value()) << c.x0;
    EXPECT_TRUE(outcome.NoResultMessage.empty());
    EXPECT_EQ(outcome.Passes, c.passes) << c.x0;
    EXPECT_NEAR(outcome.Result->X, c.x0, 0.01) << c.x0;
    EXPECT_NE(outcome.Result->X, 1.0);
    EXPECT_NEAR(outcome.Result->LAI, 3.0, 0.005) << c.x0;
    EXPECT_NEAR(outcome.Result->MLA, c.mla, 0.05) << c.x0;
    // MLA belongs to the final midpoint.
    EXPECT_EQ(outcome.Result->MLA, MeanLeafAngle(outcome.Result->X));
  }
  EXPECT_LT(InvertCanopy(ModelTable(0.5)).Result->X, 0.5);
}

TEST(CanopyInversion, CanopiesOutsideTheIntervalEndAtItsEdges) {
  const Bisection low = OneSidedSearch(true);
  const Bisection high = OneSidedSearch(false);

  TMeasurementTable ones = ModelTable(1.0);
  TMeasurementTable brighter = ModelTable(1.0);
  for (int i = 1; i <= 5; ++i) {
    ones[i].Transmittance = 1.0;
    brighter[i].Transmittance = 1.5;
  }
  // A sixth record straight at the horizon dominates every sum.
  TMeasurementTable horizon = ModelTable(1.5);
  horizon[6].Angle = 90.0;
  horizon[6].Transmittance = 0.05;
  horizon.MeasurementCount = 6;

  const struct {
    const char* name;
    TMeasurementTable table;
    Bisection expected;
  } cases[] = {
      {"x0 0.05", ModelTable(0.05), low}, {"x0 20", ModelTable(20.0), high}, {"all ones", ones, low},
      {"all 1.5", brighter, low},         {"90 degrees", horizon, high},
  };
  for (const auto& c : cases) {
    const TInversionOutcome outcome = InvertCanopy(c.table);
    ASSERT_TRUE(outcome.Result.has_value()) << c.name;
    EXPECT_EQ(outcome.Result->X, c.expected.x) << c.name;
    EXPECT_EQ(outcome.Passes, c.expected.passes) << c.name;
    EXPECT_EQ(outcome.Result->MLA, MeanLeafAngle(c.expected.x)) << c.name;
  }

  EXPECT_NEAR(InvertCanopy(ModelTable(0.05)).Result->LAI, 3.0, 0.01);
  EXPECT_NEAR(InvertCanopy(ModelTable(0.05)).Result->MLA, 85.9, 0.05);
  // Every logarithm zero: LAI is -0/S2, a zero with its sign bit set.
  const double zero = InvertCanopy(ones).Result->LAI;
  EXPECT_EQ(zero, 0.0);
  EXPECT_TRUE(std::signbit(zero));
  EXPECT_NEAR(InvertCanopy(brighter).Result->LAI, -0.38, 0.005);
  EXPECT_NEAR(InvertCanopy(horizon).Result->LAI, 5.5e-8, 0.1e-8);
}

TEST(CanopyInversion, LaiBelongsToTheLastEvaluatedX) {
  // One record: LAI is -ln T / K at one end of the final interval, not at
  // the midpoint that is handed back.
  for (const double angle : {7.0, 38.0, 68.0}) {
    TMeasurementTable table;
    table[1].Angle = angle;
    table[1].Transmittance = 0.3;
    table.MeasurementCount = 1;
    const TInversionOutcome outcome = InvertCanopy(table);
    ASSERT_TRUE(outcome.Result.has_value()) << angle;
    const double x = outcome.Result->X;
    const double half = outcome.Passes == 8 ? 0.9 / 256 : 9.0 / 2048;
    const double t = ViewTangent(angle);
    const double l = std::log(0.3);
    const double atLower = -l / ExtinctionCoefficient(t, x - half);
    const double atUpper = -l / ExtinctionCoefficient(t, x + half);
    const double lai = outcome.Result->LAI;
    EXPECT_TRUE(std::fabs(lai - atLower) < 1e-12 || std::fabs(lai - atUpper) < 1e-12) << angle;
    EXPECT_GT(std::fabs(lai + l / ExtinctionCoefficient(t, x)), 1e-6) << angle;
  }
}

TEST(CanopyInversion, BadRecordsEndTheRunBeforeAnyPass) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  enum Kind { kDivision, kInvalid };
  struct Change {
    int slot;
    double angle;  // 0 keeps the record's angle
    double transmittance;
  };
  const struct {
    const char* name;
    std::initializer_list<Change> changes;
    Kind expected;
  } cases[] = {
      {"zero", {{3, 0, 0.0}}, kDivision},
      {"negative zero", {{3, 0, -0.0}}, kDivision},
      {"negative", {{3, 0, -0.2}}, kInvalid},
      {"NaN", {{3, 0, kNaN}}, kInvalid},
      {"infinite", {{3, 0, kInf}}, kInvalid},
      {"huge angle", {{2, 1e21, 0.5}}, kInvalid},
      // Within one record the tangent comes before the logarithm ...
      {"huge angle and zero", {{2, 1e21, 0.0}}, kInvalid},
      // ... and the first failing record decides.
      {"zero before huge angle", {{2, 0, 0.0}, {4, -1e21, 0.5}}, kDivision},
      {"zero before negative", {{2, 0, 0.0}, {3, 0, -1.0}}, kDivision},
      {"negative before zero", {{1, 0, -1.0}, {5, 0, 0.0}}, kInvalid},
  };
  for (const auto& c : cases) {
    TMeasurementTable table = ModelTable(1.0);
    for (const Change& change : c.changes) {
      if (change.angle != 0) table[change.slot].Angle = change.angle;
      table[change.slot].Transmittance = change.transmittance;
    }
    const TMeasurementTable before = table;
    if (c.expected == kDivision) {
      EXPECT_THROW(InvertCanopy(table), DivisionByZeroError) << c.name;
    } else {
      EXPECT_THROW(InvertCanopy(table), InvalidOperationError) << c.name;
    }
    EXPECT_TRUE(SameTable(before, table)) << c.name;
  }
}

TEST(CanopyInversion, RecordCountsWithoutRecords) {
  TMeasurementTable table = ModelTable(1.0);
  table.MeasurementCount = 0;
  TInversionOutcome outcome = InvertCanopy(table);
  EXPECT_FALSE(outcome.Result.has_value());
  EXPECT_EQ(outcome.NoResultMessage, "Read Initial File first!!!");
  EXPECT_EQ(outcome.Passes, 0);

  // A negative count gives empty sums: the search runs, and the zero sum of
  // squares is reported instead of a division by it.
  table.MeasurementCount = -1;
  outcome = InvertCanopy(table);
  EXPECT_FALSE(outcome.Result.has_value());
  EXPECT_EQ(outcome.NoResultMessage, "INTERNAL ERROR S2=0");
  EXPECT_EQ(outcome.Passes, 8);

  // More records than slots are never read.
  table.MeasurementCount = TMeasurementTable::kSlots + 1;
  EXPECT_THROW(InvertCanopy(table), std::out_of_range);
}

TEST(CanopyInversion, RunsAreIndependentAndLeaveTheTableAlone) {
  const TMeasurementTable first = ModelTable(0.5);
  const TMeasurementTable copy = first;
  const TInversionOutcome a = InvertCanopy(first);
  const TInversionOutcome between = InvertCanopy(ModelTable(3.0));
  const TInversionOutcome b = InvertCanopy(first);
  ASSERT_TRUE(a.Result && b.Result && between.Result);
  EXPECT_EQ(a.Result->X, b.Result->X);
  EXPECT_EQ(a.Result->LAI, b.Result->LAI);
  EXPECT_EQ(a.Result->MLA, b.Result->MLA);
  EXPECT_EQ(a.Passes, b.Passes);
  EXPECT_TRUE(SameTable(copy, first));
}

TEST(CanopyInversion, FullTableOfOneHundredRecords) {
  TMeasurementTable table;
  for (int i = 1; i <= TMeasurementTable::kSlots; ++i) {
    table[i].Angle = 5.0 + 0.7 * (i - 1);
    table[i].Transmittance = std::exp(-2.0 * ExtinctionCoefficient(ViewTangent(table[i].Angle), 3.0));
  }
  table.MeasurementCount = TMeasurementTable::kSlots;
  const TInversionOutcome outcome = InvertCanopy(table);
  ASSERT_TRUE(outcome.Result.has_value());
  EXPECT_EQ(outcome.Passes, 11);
  EXPECT_NEAR(outcome.Result->X, 3.0, 0.01);
  EXPECT_NEAR(outcome.Result->LAI, 2.0, 0.005);
}

}  // namespace
}  // namespace duroridu
