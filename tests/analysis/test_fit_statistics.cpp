#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/FitStatistics.h"
#include "model/CanopyInversion.h"
#include "model/LeafProjection.h"

namespace duroridu {
namespace {

// examples/maize.txt: one record per ring, SD in the third column.
const std::vector<FitRecord> kMaize = {{7, 0.2851, 0.0190},
                                       {23, 0.2456, 0.0264},
                                       {38, 0.1739, 0.0178},
                                       {53, 0.0916, 0.0097},
                                       {68, 0.0377, 0.0073}};

std::vector<FitRecord> ExactCanopy(double x, double lai) {
  std::vector<FitRecord> records;
  for (double angle : {7.0, 23.0, 38.0, 53.0, 68.0}) {
    records.push_back({angle, std::exp(-lai * ExtinctionCoefficient(ViewTangent(angle), x)), 0.01});
  }
  return records;
}

std::vector<double> SDs(const std::vector<FitRecord>& records) {
  std::vector<double> sds;
  for (const FitRecord& record : records) sds.push_back(record.SD);
  return sds;
}

TEST(Identifiability, CountsViewsByTheirTangent) {
  struct Case {
    std::vector<double> angles;
    int views;
    XDetermination determination;
  };
  const Case cases[] = {
      {{45}, 1, XDetermination::NotDetermined},      {{45, 45, 45}, 1, XDetermination::NotDetermined},
      {{30, -30}, 1, XDetermination::NotDetermined},  // K sees only tan²θ
      {{30, 60}, 2, XDetermination::Exact},          {{30, 60, 30, 60}, 2, XDetermination::Exact},
      {{7, 23, 38}, 3, XDetermination::Fitted},
  };
  for (const Case& c : cases) {
    std::vector<FitRecord> records;
    for (double angle : c.angles) records.push_back({angle, 0.3, 0.0});
    const Identifiability result = AssessIdentifiability(records);
    EXPECT_EQ(result.DistinctViews, c.views) << c.angles.size();
    EXPECT_EQ(result.Determination, c.determination) << c.angles.size();
    EXPECT_EQ(result.Caution.empty(), c.determination == XDetermination::Fitted);
  }
}

TEST(JointFit, OneViewLeavesEverythingOut) {
  const JointFit fit = FitAtX({{45, 0.2, 0.0}}, 0.926);
  EXPECT_FALSE(fit.Rmse);
  EXPECT_FALSE(fit.SeLAI);
  EXPECT_FALSE(fit.SeX);
  EXPECT_NE(fit.Why.find("not determined"), std::string::npos);
}

TEST(JointFit, TwoRecordsAreAnExactFit) {
  const JointFit fit = FitAtX({{30, 0.3, 0.0}, {60, 0.1, 0.0}}, 1.5);
  EXPECT_EQ(fit.DegreesOfFreedom, 0);
  EXPECT_FALSE(fit.Rmse);
  EXPECT_FALSE(fit.SeLAI);
  EXPECT_NE(fit.Why.find("exact"), std::string::npos);
  // Two views read twice: the scatter within the views gives 2 degrees of
  // freedom.
  const JointFit repeated = FitAtX({{30, 0.3, 0.0}, {60, 0.1, 0.0}, {30, 0.32, 0.0}, {60, 0.09, 0.0}}, 1.5);
  EXPECT_EQ(repeated.DegreesOfFreedom, 2);
  EXPECT_TRUE(repeated.SeLAI);
}

// Reference: numpy, Gauss-Newton covariance s²(JᵀJ)⁻¹ with the analytic
// derivative of Campbell's K in X, written out in a separate Python script,
// maize at X = 1.5.
TEST(JointFit, MatchesTheJacobianComputedIndependently) {
  const JointFit fit = FitAtX(kMaize, 1.5);
  EXPECT_NEAR(fit.LAI, 2.522688093182679, 1e-8);
  ASSERT_TRUE(fit.Rmse && fit.SeLAI && fit.SeX);
  EXPECT_NEAR(*fit.Rmse, 0.24237217685003443, 1e-8);
  EXPECT_NEAR(*fit.SeLAI, 0.1715714992700743, 1e-7);
  EXPECT_NEAR(*fit.SeX, 0.3463424661221612, 1e-7);
}

TEST(JointFit, UsesTheLeastSquaresLAIOfTheReturnedX) {
  // On exact data the triple's LAI belongs to an end of the final interval;
  // the joint fit's LAI belongs to X itself and leaves a smaller residual.
  const std::vector<FitRecord> records = ExactCanopy(3.0, 3.0);
  TMeasurementTable table;
  for (std::size_t i = 0; i < records.size(); ++i)
    table[static_cast<int>(i) + 1] = {records[i].Angle, records[i].T, 0};
  table.MeasurementCount = static_cast<int>(records.size());
  const TInversionOutcome outcome = InvertCanopy(table);
  ASSERT_TRUE(outcome.Result);
  const JointFit fit = FitAtX(records, outcome.Result->X);
  double tripleSquares = 0.0;
  const ExtendedArithmeticScope scope;
  const KernelAtX kernel(outcome.Result->X, scope);
  for (const FitRecord& r : records) {
    const double residual = std::log(r.T) + outcome.Result->LAI * kernel(ViewTangent(r.Angle));
    tripleSquares += residual * residual;
  }
  ASSERT_TRUE(fit.Rmse);
  EXPECT_LT(*fit.Rmse, std::sqrt(tripleSquares / 5));
  EXPECT_NE(fit.LAI, outcome.Result->LAI);
}

// Reference values: closed forms, Q(x; 1) = erfc(√(x/2)), Q(x; 2) = e^(−x/2),
// Q(x; 2m) = e^(−x/2) Σ_{j<m} (x/2)^j / j!, evaluated with Python's math.
TEST(ChiSquare, UpperTailMatchesClosedForms) {
  struct Case {
    double x, k, q;
  };
  const Case cases[] = {
      {3.841459, 1, 0.04999999465319576},   {0.01, 1, 0.920344325445942},
      {5, 2, 0.0820849986238988},           {20, 10, 0.029252688076961075},
      {135.807, 100, 0.009999573729248801}, {0.5, 4, 0.9735009788392561},
      {30, 60, 0.9995815503316724},         {0, 3, 1.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ChiSquareUpperTail(c.x, c.k), c.q, 1e-12 * std::max(1.0, c.q)) << c.x;
  EXPECT_TRUE(std::isnan(ChiSquareUpperTail(1, 0)));
  EXPECT_TRUE(std::isnan(ChiSquareUpperTail(-1, 3)));
}

// Reference: the same numpy script, χ² minimised over ln X by a grid and
// golden-section search to 1e-12, covariance (JᵀWJ)⁻¹, p from the closed
// form for 3 degrees of freedom.
TEST(WeightedFit, MatchesTheMaximumLikelihoodFitComputedIndependently) {
  const WeightedOutcome outcome = FitWeighted(kMaize, SDs(kMaize));
  ASSERT_TRUE(outcome.Fit) << outcome.Why;
  const WeightedFit& fit = *outcome.Fit;
  EXPECT_NEAR(fit.X, 0.9513840340440066, 1e-6);
  EXPECT_NEAR(fit.LAI, 2.67479877967604, 1e-6);
  ASSERT_TRUE(fit.SeX && fit.SeLAI && fit.PValue);
  EXPECT_NEAR(*fit.SeX, 0.0735780659172993, 1e-6);
  EXPECT_NEAR(*fit.SeLAI, 0.08187314580902717, 1e-6);
  EXPECT_NEAR(fit.ChiSquare, 6.542973789835262, 1e-7);
  EXPECT_EQ(fit.DegreesOfFreedom, 3);
  EXPECT_NEAR(*fit.PValue, 0.08798304368089788, 1e-8);
  EXPECT_FALSE(fit.LackOfFit);
  EXPECT_FALSE(fit.XAtBound);
}

TEST(WeightedFit, FindsTheTruthOfExactDataAndFlagsLackOfFit) {
  const WeightedOutcome exact = FitWeighted(ExactCanopy(3.0, 2.0), SDs(ExactCanopy(3.0, 2.0)));
  ASSERT_TRUE(exact.Fit);
  EXPECT_NEAR(exact.Fit->X, 3.0, 1e-6);
  EXPECT_NEAR(exact.Fit->LAI, 2.0, 1e-8);
  // The 38° ring 30% off the curve, some seven SDs.
  std::vector<FitRecord> off = ExactCanopy(1.0, 2.0);
  off[2].T *= 1.3;
  const WeightedOutcome bad = FitWeighted(off, SDs(off));
  ASSERT_TRUE(bad.Fit);
  EXPECT_TRUE(bad.Fit->LackOfFit);
  EXPECT_LT(*bad.Fit->PValue, kLackOfFitLevel);
}

TEST(WeightedFit, AbsentWithoutUsableSDsOrViews) {
  std::vector<FitRecord> records = kMaize;
  std::vector<double> sds = SDs(records);
  sds[2] = 0.0;
  EXPECT_FALSE(FitWeighted(records, sds).Fit);
  EXPECT_FALSE(FitWeighted({{45, 0.2, 0.01}, {45, 0.21, 0.01}}, {0.01, 0.01}).Fit);
  const WeightedOutcome two = FitWeighted({{30, 0.3, 0.01}, {60, 0.1, 0.01}}, {0.01, 0.01});
  ASSERT_TRUE(two.Fit);
  EXPECT_FALSE(two.Fit->PValue);
}

}  // namespace
}  // namespace duroridu
