/*
 * Checks three figures reported beside the inversion result: the LAI read off near a view angle of
 * 57.5 degrees, the exact mean leaf angle for a given X, and whether the third number of the
 * records can serve as a standard deviation. Small builders pair lists of transmittances with the
 * five angles 7 to 68 degrees, and tables of cases pass the records on to the functions under
 * test. Where a result can be absent with a reason, the cases check the value or the reason,
 * whichever applies. The tests share constant data only, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/LaiAtHinge.h"
#include "analysis/LeafAngleMean.h"
#include "analysis/ThirdColumn.h"
#include "model/LeafProjection.h"

namespace duroridu {
namespace {

// Takes at most five transmittances, since each is paired with the angle at its own index; a
// shorter list gives the first rings only.
std::vector<RingMean> StandardRings(const std::vector<double>& t) {
  const double angles[] = {7, 23, 38, 53, 68};
  std::vector<RingMean> rings;
  for (std::size_t i = 0; i < t.size(); ++i) rings.push_back({angles[i], t[i]});
  return rings;
}

// Reference: numpy, the contact numbers of exact-model data (X = 3, LAI = 3)
// interpolated between 53° and 68°; the 53° ring alone gives 3.2707 (+9%).
TEST(LaiAtHinge, InterpolatesBetweenTheBracketingRings) {
  std::vector<double> t;
  for (double angle : {7.0, 23.0, 38.0, 53.0, 68.0})
    t.push_back(std::exp(-3.0 * ExtinctionCoefficient(ViewTangent(angle), 3.0)));
  // 57.5 lies 4.5 degrees above the 53 ring and 10.5 below the 68 ring, so neither is near enough
  // to be used alone and both must appear in Angles.
  const HingeOutcome outcome = LaiAtHinge(StandardRings(t));
  ASSERT_TRUE(outcome.Value) << outcome.Why;
  EXPECT_EQ(outcome.Value->Method, HingeMethod::Interpolated);
  EXPECT_EQ(outcome.Value->Angles, (std::vector<double>{53, 68}));
  EXPECT_NEAR(outcome.Value->LAI, 3.013649458456581, 1e-7);
  EXPECT_STREQ(HingeMethodName(outcome.Value->Method), "interpolated");
}

TEST(LaiAtHinge, UsesARingWithinOneDegreeOrSaysWhy) {
  struct Case {
    std::vector<RingMean> rings;
    bool present;
    std::vector<double> angles;
  };
  // The ring to be chosen has T = 0.1 in each successful row, which lets one formula serve them
  // all. In the third row 56.6 is 0.9 degrees off and 58.2 only 0.7, so 58.2 wins.
  const Case cases[] = {
      {{{53, 0.2}, {57, 0.1}, {68, 0.05}}, true, {57}},
      {{{57, 0.1}, {58, 0.1}}, true, {57}},  // a tie goes to the smaller angle
      {{{56.6, 0.1}, {58.2, 0.1}}, true, {58.2}},
      {{{7, 0.3}, {23, 0.2}, {53, 0.1}}, false, {}},
      {{{60, 0.1}, {68, 0.05}}, false, {}},
      {{}, false, {}},
  };
  for (const Case& c : cases) {
    const HingeOutcome outcome = LaiAtHinge(c.rings);
    ASSERT_EQ(outcome.Value.has_value(), c.present) << c.rings.size();
    if (c.present) {
      EXPECT_EQ(outcome.Value->Method, HingeMethod::Ring);
      EXPECT_EQ(outcome.Value->Angles, c.angles);
      EXPECT_DOUBLE_EQ(outcome.Value->LAI,
                       -2.0 * std::log(0.1) * std::cos(c.angles[0] * 3.14159265358979323846 / 180.0));
    } else {
      EXPECT_NE(outcome.Why.find("57.5"), std::string::npos);
    }
  }
}

// Reference: numpy, the same density integrated by Gauss-Legendre quadrature,
// 64 nodes on each of 2000 panels of θ_L; X = 1 is exactly 1 radian.
TEST(ExactMeanLeafAngle, MatchesQuadratureComputedIndependently) {
  struct Case {
    double x, degrees;
  };
  const Case cases[] = {{0.1, 86.34239302784698}, {0.5, 72.08096604924629}, {1.0, 57.29577951308232},
                        {2.0, 38.4771231233702},  {3.0, 28.17750359524076}, {5.0, 17.926559065720156},
                        {10.0, 9.160017442311883}};
  for (const Case& c : cases) {
    const auto mean = ExactMeanLeafAngle(c.x);
    ASSERT_TRUE(mean) << c.x;
    EXPECT_NEAR(*mean, c.degrees, 1e-9) << c.x;
  }
  // The specified MLA's approximation is 2.3° off near X = 5.
  EXPECT_NEAR(*ExactMeanLeafAngle(5.0) - MeanLeafAngle(5.0), 2.28, 0.01);
  EXPECT_FALSE(ExactMeanLeafAngle(0.0));
  EXPECT_FALSE(ExactMeanLeafAngle(-1.0));
  EXPECT_FALSE(ExactMeanLeafAngle(NAN));
}

// The loop runs over t and indexes the other two lists with it, so t may hold five values at most
// and third must be no shorter than t.
std::vector<FitRecord> FiveRings(const std::vector<double>& t, const std::vector<double>& third) {
  const double angles[] = {7, 23, 38, 53, 68};
  std::vector<FitRecord> records;
  for (std::size_t i = 0; i < t.size(); ++i) records.push_back({angles[i], t[i], third[i]});
  return records;
}

const std::vector<double> kMaizeT = {0.2851, 0.2456, 0.1739, 0.0916, 0.0377};

TEST(ThirdColumn, LeavesTheIntervalOutForValuesThatCannotBeSDs) {
  struct Case {
    std::vector<double> third;
    const char* why;  // a part of the reason; null when usable
  };
  // Counts and percentages would also fail the comparison with T, so their rows check that the
  // more telling reason is given. In the fifth row only the last SD, 0.04, exceeds its T of
  // 0.0377.
  const Case cases[] = {
      {{0.0190, 0.0264, 0.0178, 0.0097, 0.0073}, nullptr},
      {{0.0190, 0.0, 0.0178, 0.0097, 0.0073}, nullptr},  // a record held fixed
      {{34, 25, 22, 27, 30}, "whole numbers"},           // beech.dat: counts of readings
      {{1.90, 2.64, 1.78, 0.97, 0.73}, "per cent"},      // maize's SDs in per cent
      {{0.0190, 0.0264, 0.0178, 0.0097, 0.04}, "not below T"},
      {{0.0190, 0.0264, 0.0178, 0.0097, NAN}, "not a number"},
      {{0.0190, -0.01, 0.0178, 0.0097, 0.0073}, "negative"},
      {{0, 0, 0, 0, 0}, "no record"},
  };
  for (const Case& c : cases) {
    const ThirdColumnCheck check = CheckThirdColumn(FiveRings(kMaizeT, c.third), SdKind::Sd);
    if (c.why == nullptr) {
      EXPECT_TRUE(check.Why.empty()) << check.Why;
      EXPECT_EQ(check.DrawSDs, c.third);
    } else {
      EXPECT_NE(check.Why.find(c.why), std::string::npos) << check.Why;
      EXPECT_TRUE(check.DrawSDs.empty());
    }
  }
  // 0.5 or more even where T is larger; the reason names the record's slot.
  const ThirdColumnCheck wide = CheckThirdColumn({{7, 0.95, 0.01, 3}, {23, 0.9, 0.6, 7}}, SdKind::Se);
  // 0.6 is below that record's T of 0.9, so only the fixed limit of 0.5 can refuse it. The record
  // is second in the list, yet the message says 7, its fourth field.
  EXPECT_NE(wide.Why.find("record 7: the SE 0.6 is 0.5 or more"), std::string::npos) << wide.Why;
}

TEST(ThirdColumn, KindDecidesTheAdviceNotTheDraws) {
  const std::vector<FitRecord> rings = FiveRings(kMaizeT, {0.0190, 0.0264, 0.0178, 0.0097, 0.0073});
  const ThirdColumnCheck sd = CheckThirdColumn(rings, SdKind::Sd);
  const ThirdColumnCheck se = CheckThirdColumn(rings, SdKind::Se);
  EXPECT_EQ(sd.DrawSDs, se.DrawSDs);
  EXPECT_TRUE(sd.EveryRecordHasSD);
  EXPECT_NE(sd.Note.find("√N"), std::string::npos);
  EXPECT_TRUE(se.Note.empty());
  // Readings repeated per ring: each record is one reading, nothing to advise.
  std::vector<FitRecord> walks = rings;
  walks.insert(walks.end(), rings.begin(), rings.end());
  EXPECT_TRUE(CheckThirdColumn(walks, SdKind::Sd).Note.empty());
  EXPECT_EQ(SdKindFromName("se"), SdKind::Se);
  EXPECT_EQ(SdKindFromName("SE"), std::nullopt);
  EXPECT_STREQ(SdKindName(SdKind::Sd), "sd");
}

}  // namespace
}  // namespace duroridu
