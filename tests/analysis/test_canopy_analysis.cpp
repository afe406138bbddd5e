/*
 * Tests the canopy analysis from measurement table to report to JSON text. Tables built in place
 * or read from the example files go through AnalyseCanopy, and the report is held against
 * InvertCanopy run directly, against figures worked out in the test or elsewhere, and against the
 * exact wording of the reasons for absent figures. The triple is compared bit for bit, since
 * neither the interval's draws nor the caller's floating-point state may change it. The ReportJson
 * tests parse the written text back and compare it with the report it came from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/CanopyAnalysis.h"
#include "analysis/NormalDraws.h"
#include "analysis/ReportJson.h"
#include "input/MeasurementReader.h"
#include "model/LeafProjection.h"
#include "tests/support/CallerState.h"
#include "tests/support/FakeQuestions.h"
#include "util/ExtendedArithmetic.h"

namespace duroridu {
namespace {

constexpr double kStandardAngles[] = {7.0, 23.0, 38.0, 53.0, 68.0};

// Compares the bytes, not the values: unlike ==, it tells 0.0 from -0.0 and accepts two NaNs with
// the same bits, so a result that differs in its last bit fails.
bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void ExpectSameTriple(const TResultTriple& a, const TResultTriple& b) {
  EXPECT_TRUE(SameBits(a.X, b.X)) << a.X << " " << b.X;
  EXPECT_TRUE(SameBits(a.LAI, b.LAI)) << a.LAI << " " << b.LAI;
  EXPECT_TRUE(SameBits(a.MLA, b.MLA)) << a.MLA << " " << b.MLA;
}

// One row of a test table. Leaving out sd gives 0, which the interval takes as a record without
// spread, so {38, 0.3} is a complete record.
struct Record {
  double angle;
  double t;
  double sd = 0.0;
};

// Slots count from 1: the count is raised before the store, so the first record lands in slot 1
// and the count is also the last slot in use. An empty list leaves a table with count 0, which
// ErrorsLeaveEveryFigureAbsent relies on.
TMeasurementTable Table(const std::vector<Record>& records) {
  TMeasurementTable table;
  for (const Record& record : records) {
    ++table.MeasurementCount;
    table[table.MeasurementCount] = {record.angle, record.t, record.sd};
  }
  return table;
}

// A canopy of LAI 3 and leaf angle parameter x0 at the five standard rings:
// T = exp(-3 K(θ, x0)).
TMeasurementTable ModelCanopy(double x0, double sd = 0.0) {
  // With x0 = 1, K·cos θ is about 0.4997 at each angle, so T runs from about 0.221 at 7° down to
  // about 0.018 at 68°.
  std::vector<Record> records;
  for (double angle : kStandardAngles) {
    records.push_back({angle, std::exp(-3.0 * ExtinctionCoefficient(ViewTangent(angle), x0)), sd});
  }
  return Table(records);
}

// Reads one example from the directory that the build passes in as DURORIDU_EXAMPLES. The reader
// gets a question source with no answers set up, so the examples should be files that can be read
// without asking.
TMeasurementTable ReadExample(const std::string& name) {
  TMeasurementTable table;
  ScriptedQuestions answers;
  MeasurementFile file = MeasurementFile::Open(std::string(DURORIDU_EXAMPLES) + "/" + name);
  ReadMeasurements(file, answers, table);
  return table;
}

// ExamplesReadBackFieldByField runs over this list and expects the current ring weights, an LAI at
// 57.5° interpolated between 53° and 68°, and a usable SD column except in beech.dat. An example
// added here has to meet these too.
const std::vector<std::string> kExamples = {"beech.dat", "birch-two-headers.txt", "maize.txt",
                                            "zero-ring.txt", "poplar-walks.txt"};

// Every figure of a report is absent or finite, and the JSON text has no
// NaN or Infinity.
void ExpectNothingNonFinite(const CanopyReport& report) {
  // The search covers the whole text, keys and reasons included, so the file name is just "f": a
  // name or a reason containing "inf" would fail the check without any bad number.
  const std::string text = JsonText(ReportJson("f", report, {}));
  EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  EXPECT_EQ(text.find("inf"), std::string::npos) << text;
  EXPECT_EQ(text.find("NaN"), std::string::npos) << text;
  EXPECT_EQ(text.find("Infinity"), std::string::npos) << text;
  // JSON writes a non-finite double as null: a null where the report holds
  // a value would show one.
  const nlohmann::json parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["rmse_log_t"].is_null(), !report.RmseLogT.Value);
  EXPECT_EQ(parsed["se_lai"].is_null(), !report.SeLAI.Value);
  EXPECT_EQ(parsed["miller_lai"].is_null(), !report.MillerLAI.Value);
  EXPECT_EQ(parsed["difn"].is_null(), !report.Difn.Value);
  // The report's own doubles are checked as well, because in the JSON text a non-finite one would
  // already have turned into null.
  for (const RecordFit& fit : report.Fit) {
    EXPECT_TRUE(std::isfinite(fit.K) && std::isfinite(fit.TFit) && std::isfinite(fit.Residual) &&
                std::isfinite(fit.Contact));
  }
}

TEST(CanopyAnalysis, TripleIsTheInversionsWhateverTheCallersFloatingPointState) {
  // The parameters 0.05 and 40 lie beyond the extreme X values that
  // XAtBoundOnlyAtTheExtremeReturns expects (about 0.104 and 9.996), so the ends of the search are
  // covered along with its middle.
  std::vector<TMeasurementTable> tables = {ModelCanopy(1.0), ModelCanopy(3.0), ModelCanopy(0.05),
                                           ModelCanopy(40.0)};
  for (const std::string& name : kExamples) tables.push_back(ReadExample(name));
  for (const TMeasurementTable& table : tables) {
    // The reference is taken before any change of state, directly from the inversion; both reports
    // below must match its bits.
    const TInversionOutcome exact = InvertCanopy(table);
    ASSERT_TRUE(exact.Result);
    const CanopyReport report = AnalyseCanopy(table);
    ASSERT_TRUE(report.Triple);
    ExpectSameTriple(*report.Triple, *exact.Result);
    EXPECT_EQ(report.Passes, exact.Passes);
    EXPECT_EQ(report.Selection, "all records");
    EXPECT_EQ(static_cast<int>(report.UsedSlots.size()), table.MeasurementCount);

    // A caller rounding upwards with a 53-bit x87 significand gets the same
    // bits and its own state back.
    std::optional<CanopyReport> odd;
    {
      // The block ends the life of callers before the results are compared, while odd, declared
      // outside, keeps the report. The state checks must stay inside, where the unusual rounding
      // still holds.
      const test::CallerState callers(_FPU_DOUBLE, FE_UPWARD);
      odd = AnalyseCanopy(table, AnalysisOptions{});
      EXPECT_EQ(std::fegetround(), FE_UPWARD);
      EXPECT_EQ(test::ControlWord(), callers.Word());
    }
    const CanopyReport& other = *odd;
    ASSERT_TRUE(other.Triple);
    ExpectSameTriple(*other.Triple, *exact.Result);
    // Checks that the figures derived after the inversion are shielded too, not just the triple;
    // Miller's LAI stands for them here.
    ASSERT_TRUE(other.MillerLAI.Value && report.MillerLAI.Value);
    EXPECT_TRUE(SameBits(*other.MillerLAI.Value, *report.MillerLAI.Value));
  }
}

// Miller's LAI of the model canopy against values computed independently
// (Python, Campbell's K with the exact pi): current weights and the earlier
// manual's weights (normalised to sum 1), DIFN and the LAI at 57.5°.
TEST(CanopyAnalysis, ModelCanopyMatchesIndependentFigures) {
  struct Case {
    double x0;
    double millerCurrent;
    double millerEarlier;
    double difn;
    double lai57;
  };
  // For x0 = 1 the contact number -ln T·cos θ is the same at each ring, about 3·0.4997 = 1.499.
  // Any weights that sum to 1 leave it unchanged, as does interpolation, so three of the figures
  // agree: 1.499 / 0.5 = 2.998. The other two canopies vary with angle and so tell the weight sets
  // apart.
  for (const Case& c :
       {Case{1.0, 2.99802, 2.99802, 0.117717, 2.99802}, Case{3.0, 3.38319, 3.16970, 0.067514, 3.01365},
        Case{0.5, 2.85048, 2.95141, 0.164255, 3.08866}}) {
    SCOPED_TRACE(c.x0);
    const CanopyReport current = AnalyseCanopy(ModelCanopy(c.x0));
    AnalysisOptions earlierOptions;
    earlierOptions.EarlierWeights = true;
    const CanopyReport earlier = AnalyseCanopy(ModelCanopy(c.x0), earlierOptions);
    ASSERT_TRUE(current.MillerLAI.Value && earlier.MillerLAI.Value);
    EXPECT_EQ(current.Weights, RingWeights::Current);
    EXPECT_EQ(earlier.Weights, RingWeights::Earlier);
    // The tolerances are five units in the last digit of the figures above: 5e-5 for those with
    // five decimals, 5e-6 for DIFN with six.
    EXPECT_NEAR(*current.MillerLAI.Value, c.millerCurrent, 5e-5);
    EXPECT_NEAR(*earlier.MillerLAI.Value, c.millerEarlier, 5e-5);
    ASSERT_TRUE(current.Difn.Value);
    EXPECT_NEAR(*current.Difn.Value, c.difn, 5e-6);
    ASSERT_TRUE(current.LAI57.Value);
    EXPECT_NEAR(current.LAI57.Value->LAI, c.lai57, 5e-5);
    // Interpolated in θ between the contact numbers at 53° and 68°.
    EXPECT_EQ(current.LAI57.Value->Method, HingeMethod::Interpolated);
    EXPECT_EQ(current.LAI57.Value->Angles, (std::vector<double>{53.0, 68.0}));

    // The model is exact: the fit recovers LAI 3 (X within the search's
    // resolution) and the residuals are small.
    ASSERT_TRUE(current.Triple && current.RmseLogT.Value && current.SeLAI.Value);
    EXPECT_NEAR(current.Triple->LAI, 3.0, 0.01);
    EXPECT_NEAR(current.Triple->X, c.x0, 0.01);
    EXPECT_LT(*current.RmseLogT.Value, 0.01);
    EXPECT_LT(*current.SeLAI.Value, 0.01);
    EXPECT_FALSE(current.XAtBound);
    ASSERT_EQ(current.Fit.size(), 5u);
    for (const RecordFit& fit : current.Fit) {
      // The bound is relative because T spans a wide range: at x0 = 1 a fixed 0.01 would be more
      // than half of the T of 0.018 at 68°.
      EXPECT_NEAR(fit.TFit, fit.T, 0.01 * fit.T);
      EXPECT_NEAR(fit.Contact, -std::log(fit.T) * std::cos(fit.Angle * M_PI / 180.0), 1e-15);
    }
    // One reading per ring: no clumping index.
    EXPECT_FALSE(current.Omega.Value);
    EXPECT_EQ(current.Omega.Why, "needs a ring with 2 or more readings");
  }
}

// The flag must mean that X came back as one of the two extreme values. Both are exact binary
// fractions, 53/512 and 20471/2048, so comparing them with EXPECT_EQ involves no decimal rounding.
TEST(CanopyAnalysis, XAtBoundOnlyAtTheExtremeReturns) {
  EXPECT_TRUE(AnalyseCanopy(ModelCanopy(0.01)).XAtBound);
  EXPECT_EQ(AnalyseCanopy(ModelCanopy(0.01)).Triple->X, 0.103515625);
  EXPECT_TRUE(AnalyseCanopy(ModelCanopy(50.0)).XAtBound);
  EXPECT_EQ(AnalyseCanopy(ModelCanopy(50.0)).Triple->X, 9.99560546875);
  // These canopies lie close to the ends but inside them: a flag raised by mere nearness, say
  // within 0.1 of an end, would fail here.
  EXPECT_FALSE(AnalyseCanopy(ModelCanopy(0.12)).XAtBound);
  EXPECT_FALSE(AnalyseCanopy(ModelCanopy(9.9)).XAtBound);
}

TEST(CanopyAnalysis, RingWeightsSumToOneAfterMasking) {
  // Standard rings, ring 5 dropped: the current weights of rings 1-4
  // renormalised.
  AnalysisOptions drop5;
  drop5.DropRings = {5};
  const CanopyReport dropped = AnalyseCanopy(ModelCanopy(1.0), drop5);
  ASSERT_EQ(dropped.Rings.size(), 4u);
  EXPECT_EQ(dropped.Weights, RingWeights::Current);
  // The four kept weights sum to 0.663, so ring 1 rises from 0.041 to about 0.0618 and ring 4 from
  // 0.290 to about 0.4374.
  const double kept = 0.041 + 0.131 + 0.201 + 0.290;
  EXPECT_NEAR(dropped.Rings[0].Weight, 0.041 / kept, 1e-15);
  EXPECT_NEAR(dropped.Rings[3].Weight, 0.290 / kept, 1e-15);
  // Each record carries its ring's weight.
  ASSERT_EQ(dropped.Fit.size(), 4u);
  // The index serves both lists because this table has one record per ring, in order of angle.
  // With repeated readings Fit would be longer than Rings.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(dropped.Fit[i].Weight, dropped.Rings[i].Weight) << i;

  // Any other angles: sin θ·Δθ with Δθ from the midpoints, the outer rings
  // as wide beyond their angle as towards their neighbour (here every ring
  // spans 20°), normalised. The earlier manual's weights do not apply.
  AnalysisOptions earlier;
  earlier.EarlierWeights = true;
  const CanopyReport angles = AnalyseCanopy(Table({{10, 0.5}, {30, 0.4}, {50, 0.3}, {70, 0.2}}), earlier);
  EXPECT_EQ(angles.Weights, RingWeights::Angles);
  // With equal Δθ the width cancels in the normalisation and the sines alone remain: they sum to
  // about 2.3794, so the 10° ring gets 0.1736 / 2.3794 = 0.073 and the 70° ring 0.395.
  double sum = 0.0;
  for (double a : {10.0, 30.0, 50.0, 70.0}) sum += std::sin(a * M_PI / 180.0);
  ASSERT_EQ(angles.Rings.size(), 4u);
  for (const Ring& ring : angles.Rings) {
    EXPECT_NEAR(ring.Weight, std::sin(ring.Angle * M_PI / 180.0) / sum, 1e-15) << ring.Angle;
  }
  // A standard set of angles within ±1° is recognised; two angles near the
  // same standard ring are not.
  EXPECT_EQ(AnalyseCanopy(Table({{7.5, 0.5}, {22.2, 0.4}, {38, 0.3}, {53, 0.2}, {68.9, 0.1}})).Weights,
            RingWeights::Current);
  EXPECT_EQ(AnalyseCanopy(Table({{7, 0.5}, {7.5, 0.4}, {38, 0.3}})).Weights, RingWeights::Angles);
}

TEST(CanopyAnalysis, ClumpingFromRepeatedReadings) {
  // Two rings, two readings each; the 57° ring, within 1° of 57.5°, also
  // serves the LAI at 57.5°.
  const CanopyReport report = AnalyseCanopy(Table({{23, 0.2}, {57, 0.1}, {23, 0.4}, {57, 0.05}}));
  ASSERT_TRUE(report.Omega.Value);
  ASSERT_EQ(report.Rings.size(), 2u);
  // The readings of the two angles alternate in the table, so this ring exists only if records are
  // grouped by angle and not by their place in the list.
  const Ring& low = report.Rings[0];
  EXPECT_EQ(low.Readings, 2);
  EXPECT_DOUBLE_EQ(low.MeanT, 0.3);
  EXPECT_DOUBLE_EQ(low.MeanLogT, (std::log(0.2) + std::log(0.4)) / 2);
  ASSERT_TRUE(low.Omega);
  // In numbers: ln 0.3 = -1.2040 over the mean logarithm (-1.6094 - 0.9163) / 2 = -1.2629 gives
  // about 0.953.
  EXPECT_DOUBLE_EQ(*low.Omega, std::log(0.3) / ((std::log(0.2) + std::log(0.4)) / 2));
  const Clumping& omega = *report.Omega.Value;
  // The canopy's Ω is a ratio of two LAIs. The upper one is Miller's LAI itself, so a change to
  // how that is formed also moves Ω.
  EXPECT_DOUBLE_EQ(omega.LAIEffective, *report.MillerLAI.Value);
  EXPECT_DOUBLE_EQ(omega.Omega, omega.LAIEffective / omega.LAILX);
  // ln of a mean is above the mean of ln: the gaps make Ω less than 1.
  EXPECT_LT(omega.Omega, 1.0);
  EXPECT_GT(omega.Omega, 0.5);
  ASSERT_TRUE(report.LAI57.Value);
  EXPECT_EQ(report.LAI57.Value->Method, HingeMethod::Ring);
  // The ring's readings are averaged as T before the logarithm is taken: (0.1 + 0.05) / 2 = 0.075,
  // hence 2.5903 · 0.5446 / 0.5, about 2.82.
  EXPECT_DOUBLE_EQ(report.LAI57.Value->LAI, -std::log(0.075) * std::cos(57 * M_PI / 180) / 0.5);
}

// The selection text writes its angles with the decimal symbol it is given:
// '.' by default (files, scripts, JSON), the user's own in the window.
TEST(CanopyAnalysis, SelectionTextUsesTheGivenDecimalSymbol) {
  const TMeasurementTable table = ReadExample("maize.txt");
  AnalysisOptions options;
  // No draws: the selection text does not depend on the interval, and leaving it out saves its
  // inversions.
  options.Draws = 0;
  options.MinAngle = 20.5;
  EXPECT_EQ(AnalyseCanopy(table, options).Selection, "angles from 20.5°");
  options.TextSeparator = ',';
  EXPECT_EQ(AnalyseCanopy(table, options).Selection, "angles from 20,5°");
}

// The example holds three runs of five rings, so slots 1, 6 and 11 are ring 1, slots 2, 7 and 12
// are ring 2, and so on. Each case lists the slots that must survive and the text that describes
// the choice.
TEST(CanopyAnalysis, SelectionAppliesBeforeTheInversion) {
  const TMeasurementTable table = ReadExample("zero-ring.txt");
  ASSERT_EQ(table.MeasurementCount, 15);
  struct Case {
    AnalysisOptions options;
    std::vector<int> slots;
    std::string text;
  };
  AnalysisOptions range;
  range.MinAngle = 20;
  range.MaxAngle = 55;
  AnalysisOptions drop;
  // Given out of order on purpose: the text expected below lists the rings as 1, 5.
  drop.DropRings = {5, 1};
  // Shows that ring numbers count the rings of the whole table, before the angle limits. From 30°
  // up only 38°, 53° and 68° are left, and dropping ring 4 removes 53°, leaving slots 3 and 5 of
  // each run. Numbered after the limits, there would be no ring 4.
  AnalysisOptions both;
  both.MinAngle = 30;
  both.DropRings = {4};
  for (const Case& c : {Case{range, {2, 3, 4, 7, 8, 9, 12, 13, 14}, "angles 20 to 55°"},
                        Case{drop, {2, 3, 4, 7, 8, 9, 12, 13, 14}, "rings 1, 5 dropped"},
                        Case{both, {3, 5, 8, 10, 13, 15}, "angles from 30°, ring 4 dropped"}}) {
    const CanopyReport report = AnalyseCanopy(table, c.options);
    EXPECT_EQ(report.UsedSlots, c.slots);
    EXPECT_EQ(report.Selection, c.text);
    // RecordsRead still counts the whole table; how many were used is the size of UsedSlots.
    EXPECT_EQ(report.RecordsRead, 15);
    TMeasurementTable used;
    // Copies the kept records into slots 1, 2, 3 and so on, without gaps and in their old order,
    // then inverts that table directly. A selection applied after the inversion, or one that
    // reorders records, could not be relied on to match its bits.
    for (int slot : c.slots) used[++used.MeasurementCount] = table[slot];
    ASSERT_TRUE(report.Triple);
    ExpectSameTriple(*report.Triple, *InvertCanopy(used).Result);
    ASSERT_EQ(report.Fit.size(), c.slots.size());
    // Fit keeps the slot number of the full table, not the place within the selection, so a row
    // can be traced back to its record.
    EXPECT_EQ(report.Fit[0].Slot, c.slots[0]);
  }
}

TEST(CanopyAnalysis, IntervalIsReproducibleAndHoldsTheTriple) {
  const TMeasurementTable table = ReadExample("maize.txt");
  AnalysisOptions options;
  options.Draws = 200;
  const CanopyReport a = AnalyseCanopy(table, options);
  const CanopyReport b = AnalyseCanopy(table, options);
  ASSERT_TRUE(a.Uncertainty.Value && b.Uncertainty.Value) << a.Uncertainty.Why;
  const Interval& i = *a.Uncertainty.Value;
  EXPECT_EQ(i.Draws, 200);
  // The options leave RandomState alone, so this pins its default of 1.
  EXPECT_EQ(i.RandomState, 1u);
  // Index 0 is the lower bound and 1 the upper. Two runs with the same options must agree in each
  // bit, which holds only while the random numbers are used in a fixed order.
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(SameBits(i.X[k], b.Uncertainty.Value->X[k]));
    EXPECT_TRUE(SameBits(i.LAI[k], b.Uncertainty.Value->LAI[k]));
    EXPECT_TRUE(SameBits(i.MLA[k], b.Uncertainty.Value->MLA[k]));
  }
  // The bounds are percentiles of redrawn data and nothing in that recipe forces the triple
  // between them; the strict comparisons rest on the spreads of this example.
  EXPECT_LT(i.X[0], a.Triple->X);
  EXPECT_GT(i.X[1], a.Triple->X);
  EXPECT_LT(i.LAI[0], a.Triple->LAI);
  EXPECT_GT(i.LAI[1], a.Triple->LAI);
  EXPECT_LT(i.MLA[0], a.Triple->MLA);  // MLA falls as X rises
  EXPECT_GT(i.MLA[1], a.Triple->MLA);

  // Another seed must move the bounds, or the seed would not be reaching the draws.
  options.RandomState = 2;
  const CanopyReport other = AnalyseCanopy(table, options);
  ASSERT_TRUE(other.Uncertainty.Value);
  EXPECT_NE(other.Uncertainty.Value->LAI[0], i.LAI[0]);
  // The triple stays the exact one.
  ExpectSameTriple(*other.Triple, *InvertCanopy(table).Result);
}

// A progress watcher sees every draw and can stop the draws; the triple and
// the other figures stay.
TEST(CanopyAnalysis, ProgressWatcherSeesDrawsAndCancels) {
  // Records each call and asks to stop once done reaches the limit. The analysis calls Continue
  // before a draw with the number already finished, so 50 draws give 0 to 49 and never 50.
  struct StopAfter : AnalysisProgress {
    int limit;
    std::vector<int> seen;
    explicit StopAfter(int n) : limit(n) {}
    bool Continue(int done, int total) override {
      EXPECT_EQ(total, 50);
      seen.push_back(done);
      return done < limit;
    }
  };
  const TMeasurementTable table = ReadExample("maize.txt");
  AnalysisOptions options;
  options.Draws = 50;
  // A limit far above the 50 draws, so this watcher never stops anything.
  StopAfter all(1000);
  // The options hold a plain pointer, so the watcher must outlive the AnalyseCanopy call.
  options.Progress = &all;
  const CanopyReport full = AnalyseCanopy(table, options);
  EXPECT_FALSE(full.Cancelled);
  ASSERT_TRUE(full.Uncertainty.Value);
  ASSERT_EQ(all.seen.size(), 50u);
  EXPECT_EQ(all.seen.front(), 0);
  EXPECT_EQ(all.seen.back(), 49);

  StopAfter three(3);
  options.Progress = &three;
  const CanopyReport stopped = AnalyseCanopy(table, options);
  EXPECT_TRUE(stopped.Cancelled);
  EXPECT_EQ(stopped.Uncertainty.Why, "cancelled");
  // Four calls for a limit of 3: 0, 1 and 2 are answered with true, and 3 with false. No further
  // call may follow the refusal.
  EXPECT_EQ(three.seen.size(), 4u);
  ASSERT_TRUE(stopped.Triple && stopped.MillerLAI.Value);
  ExpectSameTriple(*stopped.Triple, *full.Triple);
}

// The interval follows its documented recipe: per draw, each record with an
// SD in order, drawn again while outside (0, 1]; the exact inversion; the
// percentiles by rule 7 of Hyndman & Fan on the sorted values.
TEST(CanopyAnalysis, IntervalFollowsItsRecipe) {
  // Records 2 and 4 have an SD of 0 and are not drawn. The loop below therefore visits slots 1, 3
  // and 5 alone: a number spent on the others would shift the rest of the sequence.
  const TMeasurementTable table =
      Table({{7, 0.95, 0.08}, {23, 0.5, 0.0}, {38, 0.4, 0.05}, {53, 0.3, 0.0}, {68, 0.2, 0.03}});
  // One draw has nothing to interpolate, so both bounds are that value. Two draws interpolate
  // between the pair, and 41 put the percentiles at or next to sorted positions 1 and 39, counted
  // from 0.
  for (int draws : {1, 2, 41}) {
    SCOPED_TRACE(draws);
    AnalysisOptions options;
    options.Draws = draws;
    options.RandomState = 12345;
    const CanopyReport report = AnalyseCanopy(table, options);
    ASSERT_TRUE(report.Uncertainty.Value) << report.Uncertainty.Why;

    NormalDraws normal(12345);
    std::vector<double> xs, lais, mlas;
    // The copy is reused from draw to draw, but each new T is drawn around the value in table, not
    // in drawn; otherwise the values would wander further away with each round.
    TMeasurementTable drawn = table;
    for (int d = 0; d < draws; ++d) {
      for (int slot : {1, 3, 5}) {
        double t;
        // Values outside (0, 1] are drawn again, not clipped, and each attempt uses up random
        // numbers. Record 1, T 0.95 with SD 0.08, is redrawn about a quarter of the time, so the
        // rejection rule has to match for the later records to match.
        do {
          t = normal.Normal(table[slot].Transmittance, table[slot].Extra);
        } while (!(t > 0.0 && t <= 1.0));
        drawn[slot].Transmittance = t;
      }
      // Opened after the draws and closed at the end of each round, so the random numbers and the
      // percentiles are computed outside it. The bounds are compared bit for bit, and moving the
      // scope could change last digits.
      ExtendedArithmeticScope scope;
      const TResultTriple triple = *InvertCanopy(drawn).Result;
      xs.push_back(triple.X);
      lais.push_back(triple.LAI);
      mlas.push_back(triple.MLA);
    }
    // Takes its values by copy, since it sorts them. The position is h = (n - 1)·p: with two
    // values and p = 0.025, h is 0.025 and the result lies 2.5 % of the way from the smaller to
    // the larger. The check on the last index keeps values[low + 1] within the vector.
    const auto percentile = [](std::vector<double> values, double p) {
      std::sort(values.begin(), values.end());
      const double h = (values.size() - 1) * p;
      const std::size_t low = static_cast<std::size_t>(h);
      if (low + 1 == values.size()) return values[low];
      return values[low] + (h - low) * (values[low + 1] - values[low]);
    };
    const Interval& interval = *report.Uncertainty.Value;
    for (const auto& [bounds, values] :
         {std::pair{interval.X, xs}, std::pair{interval.LAI, lais}, std::pair{interval.MLA, mlas}}) {
      EXPECT_TRUE(SameBits(bounds[0], percentile(values, 0.025))) << bounds[0];
      EXPECT_TRUE(SameBits(bounds[1], percentile(values, 0.975))) << bounds[1];
    }
  }
}

TEST(CanopyAnalysis, IntervalAbsentWithItsReason) {
  AnalysisOptions off;
  off.Draws = 0;
  AnalysisOptions se;
  se.ThirdColumn = SdKind::Se;
  struct Case {
    TMeasurementTable table;
    AnalysisOptions options;
    std::string why;
  };
  // The expected texts carry the record's number and the offending values, so they change along
  // with the tables. In the last row T = 5 lies 4000 standard deviations above 1: redrawing until
  // a value falls within (0, 1] would practically never end, so it must be refused beforehand.
  for (const Case& c :
       {Case{ModelCanopy(1.0), {}, "no record has a standard deviation above 0 (third column)"},
        Case{ModelCanopy(1.0, -0.01), {}, "record 1: the SD is negative (-0.01)"},
        // Counts of readings, per cent and spreads T cannot have are refused.
        Case{
            Table({{7, 0.5, 3}, {38, 0.4, 3}, {68, 0.3, 2}}), se,
            "the third column holds whole numbers of 1 or more, such as counts of readings, not the SE of T"},
        Case{Table({{7, 0.5, 2.5}, {38, 0.4, 0.02}, {68, 0.3, 0.01}}),
             {},
             "record 1: the SD 2.5 is above 1: the third column looks like per cent, not a fraction like T"},
        Case{
            Table({{7, 0.5, 0.01}, {38, 0.04, 0.05}, {68, 0.3, 0.01}}),
            {},
            "record 2: the SD 0.05 is not below T = 0.04: T cannot be normal with that spread within (0, 1]"},
        Case{ModelCanopy(1.0, 0.01), off, "switched off (0 draws)"},
        Case{Table({{7, 0.5, 0.01}, {53, 5.0, 0.001}}),
             {},
             "record 2: T = 5 with SD 0.001 falls within (0, 1] too rarely to draw (is the third column a "
             "standard deviation of T?)"}}) {
    const CanopyReport report = AnalyseCanopy(c.table, c.options);
    // An unusable third column costs the interval alone; the triple must still be there.
    ASSERT_TRUE(report.Triple);
    EXPECT_FALSE(report.Uncertainty.Value);
    EXPECT_EQ(report.Uncertainty.Why, c.why);
  }
  // Draws near 1 are truncated to (0, 1], not refused.
  AnalysisOptions few;
  few.Draws = 50;
  // T 0.99 with SD 0.3 passes because the SD is below T, although nearly half of its draws land
  // above 1 and are taken again.
  const CanopyReport near1 = AnalyseCanopy(Table({{7, 0.99, 0.3}, {38, 0.9, 0.0}, {68, 0.8, 0.0}}), few);
  EXPECT_TRUE(near1.Uncertainty.Value) << near1.Uncertainty.Why;
}

// The limits are set by the sampling error of 200000 draws: about 0.0022 for the mean, 0.0032 for
// the mean square and 0.0005 for the tail share. The fixed seed makes the outcome the same on each
// run, so the test does not fail by chance now and then.
TEST(CanopyAnalysis, NormalDrawsHaveTheStandardMoments) {
  NormalDraws draws(7);
  double sum = 0.0;
  double sum2 = 0.0;
  int beyond2 = 0;
  constexpr int kCount = 200000;
  for (int i = 0; i < kCount; ++i) {
    const double z = draws.Standard();
    sum += z;
    sum2 += z * z;
    // 1.959964 is the two-sided 5 % point of the standard normal distribution, hence the expected
    // share of 0.05. It would show a wrong shape that still has the right mean and variance.
    if (std::fabs(z) > 1.959964) ++beyond2;
  }
  EXPECT_NEAR(sum / kCount, 0.0, 0.01);
  EXPECT_NEAR(sum2 / kCount, 1.0, 0.01);
  EXPECT_NEAR(static_cast<double>(beyond2) / kCount, 0.05, 0.003);
  // Two fresh generators with one seed must give the same bits, which the reproducible intervals
  // depend on.
  NormalDraws again(7);
  NormalDraws same(7);
  EXPECT_TRUE(SameBits(again.Normal(0.3, 0.02), same.Normal(0.3, 0.02)));
}

// Data at the edges: the exact triple stays the inversion's, and each figure
// that cannot be formed is absent with its reason.
TEST(CanopyAnalysis, EdgesGiveAbsentFiguresNeverNonFinite) {
  struct Case {
    const char* name;
    TMeasurementTable table;
    const char* seWhy;
    const char* millerWhy;
    const char* lai57Why;
  };
  // Stands for a figure that can be formed: its Why is expected to be empty.
  const char* kNone = "";
  // Each row gives the expected reasons for the SE of LAI, Miller's LAI and the LAI at 57.5°, in
  // that order. They fail separately: one angle at 53° still gives Miller's LAI, but it is 4.5°
  // from 57.5° with no ring above, so there is no LAI at 57.5°.
  for (const Case& c : {
           Case{"single record", Table({{38, 0.3, 0.02}}), "X is not determined (one view angle)", kNone,
                "no ring within 1° of 57.5° and none above it to interpolate from"},
           Case{"one angle", Table({{53, 0.2}, {53, 0.25}, {53, 0.3}}),
                "X is not determined (one view angle)", kNone,
                "no ring within 1° of 57.5° and none above it to interpolate from"},
           // K at 90° is beyond any other: the joint fit cannot move X.
           Case{"90 degrees", Table({{7, 0.4}, {38, 0.3}, {90, 0.01}}),
                "the fit cannot tell X from LAI (singular Jacobian)", kNone, kNone},
           Case{"zenith only", Table({{0, 0.4}, {0, 0.3}, {0, 0.5}}), "X is not determined (one view angle)",
                "the ring weights sum to zero (no ring above 0°)",
                "no ring within 1° of 57.5° and none above it to interpolate from"},
           Case{"T above 1", Table({{7, 1.2}, {38, 0.3}, {53, 0.2}}), kNone,
                "record 1 has a transmittance above 1", "record 1 has a transmittance above 1"},
           Case{"ring of T 1", Table({{7, 1.0}, {7, 1.0}, {53, 0.2}, {53, 0.3}}), kNone, kNone,
                "no ring within 1° of 57.5° and none above it to interpolate from"},
           Case{"angle beyond 90", Table({{7, 0.4}, {38, 0.3}, {95, 0.2}}), kNone,
                "a ring lies outside 0 to 90° (95°)", "a ring lies outside 0 to 90° (95°)"},
       }) {
    SCOPED_TRACE(c.name);
    const CanopyReport report = AnalyseCanopy(c.table);
    // None of these tables is an error: the report must carry a triple, and the gaps are told
    // figure by figure.
    ASSERT_FALSE(report.Error) << *report.Error;
    ASSERT_TRUE(report.Triple);
    ExpectSameTriple(*report.Triple, *InvertCanopy(c.table).Result);
    // The RMSE is present exactly when X is determined. The SE has a further condition, as the 90°
    // row shows, where the Jacobian is singular.
    EXPECT_EQ(report.RmseLogT.Value.has_value(), report.XDetermined());
    EXPECT_EQ(report.SeLAI.Why, c.seWhy);
    EXPECT_EQ(report.MillerLAI.Why, c.millerWhy);
    EXPECT_EQ(report.LAI57.Why, c.lai57Why);
    ExpectNothingNonFinite(report);
  }
  // A ring of T 1 has no Ω of its own (ln of 1 over a mean of 0).
  const CanopyReport ones = AnalyseCanopy(Table({{7, 1.0}, {7, 1.0}, {53, 0.2}, {53, 0.3}}));
  EXPECT_FALSE(ones.Rings[0].Omega);
  EXPECT_TRUE(ones.Rings[1].Omega);
  // The canopy's Ω is a ratio of LAIs over the rings, so the 53° ring, with T below 1, keeps it
  // defined although the 7° ring has none.
  EXPECT_TRUE(ones.Omega.Value);
}

// An error, unlike the edges above, leaves no partial result: no triple, no rings, no fit and no
// figure, both in the report and in its JSON.
TEST(CanopyAnalysis, ErrorsLeaveEveryFigureAbsent) {
  AnalysisOptions dropAll;
  dropAll.DropRings = {1, 2};
  AnalysisOptions noRing;
  noRing.DropRings = {3};
  // The lower limit is above the upper one. Such a range is not refused as such; it matches no
  // record and ends in the same error as dropping each ring.
  AnalysisOptions empty;
  empty.MinAngle = 60;
  empty.MaxAngle = 50;
  struct Case {
    TMeasurementTable table;
    AnalysisOptions options;
    std::string error;
  };
  // The rows cover an empty table, a negative T, which has no logarithm, and three selections that
  // cannot work. The selection errors repeat the selection text, so a change to that wording shows
  // up here too.
  for (const Case& c :
       {Case{Table({}), {}, "Read Initial File first!!!"},
        Case{Table({{7, 0.4}, {38, -0.1}}), {}, "Invalid floating point operation"},
        Case{Table({{7, 0.4}, {38, 0.3}}), dropAll, "the selection (rings 1, 2 dropped) leaves no records"},
        Case{Table({{7, 0.4}, {38, 0.3}}), noRing, "there is no ring 3 to drop: the records have 2 rings"},
        Case{Table({{7, 0.4}, {38, 0.3}}), empty, "the selection (angles 60 to 50°) leaves no records"}}) {
    const CanopyReport report = AnalyseCanopy(c.table, c.options);
    ASSERT_TRUE(report.Error);
    EXPECT_EQ(*report.Error, c.error);
    EXPECT_FALSE(report.Triple);
    EXPECT_TRUE(report.Rings.empty() && report.Fit.empty());
    for (bool present :
         {report.RmseLogT.Value.has_value(), report.SeLAI.Value.has_value(),
          report.MillerLAI.Value.has_value(), report.Difn.Value.has_value(), report.LAI57.Value.has_value(),
          report.Omega.Value.has_value(), report.Uncertainty.Value.has_value()}) {
      EXPECT_FALSE(present);
    }
    // Since json is const, operator[] does not add a null for a missing key: the keys listed below
    // must be present in the object with the value null.
    const nlohmann::json json = ReportJson("f.txt", report, {});
    EXPECT_EQ(json["error"], c.error);
    for (const char* key :
         {"x",          "lai",    "mla",      "x_at_bound", "x_determined", "cautions",   "lai_star",
          "rmse_log_t", "se_lai", "se_x",     "dof",        "mla_exact",    "miller_lai", "miller_weights",
          "difn",       "lai_57", "clumping", "interval",   "sd_kind",      "weighted",   "rings",
          "fit"}) {
      EXPECT_TRUE(json[key].is_null()) << key;
    }
  }
}

TEST(ReportJson, ExamplesReadBackFieldByField) {
  // The complete set of keys. It is compared as a set, so order does not matter, but a key added
  // to the report or taken from it fails until this list is changed too.
  const std::set<std::string> keys = {"file",
                                      "records",
                                      "error",
                                      "warnings",
                                      "x",
                                      "lai",
                                      "mla",
                                      "x_at_bound",
                                      "rmse_log_t",
                                      "se_lai",
                                      "miller_lai",
                                      "miller_weights",
                                      "difn",
                                      "lai_57",
                                      "clumping",
                                      "interval",
                                      "rings",
                                      "fit",
                                      "selection",
                                      "used_records",
                                      "reasons",
                                      "x_determined",
                                      "distinct_views",
                                      "cautions",
                                      "lai_star",
                                      "se_x",
                                      "dof",
                                      "mla_exact",
                                      "sd_kind",
                                      "third_column_note",
                                      "weighted"};
  for (const std::string& name : kExamples) {
    SCOPED_TRACE(name);
    const TMeasurementTable table = ReadExample(name);
    const CanopyReport report = AnalyseCanopy(table);
    const std::vector<ReaderWarning> warnings = {{3, "a warning"}};
    // Goes through text and back, so the checks below see what a reader of the output gets, not
    // the object in memory.
    const nlohmann::json json = nlohmann::json::parse(JsonText(ReportJson(name, report, warnings)));
    std::set<std::string> found;
    for (const auto& item : json.items()) found.insert(item.key());
    EXPECT_EQ(found, keys);
    EXPECT_EQ(json["file"], name);
    EXPECT_EQ(json["records"], table.MeasurementCount);
    EXPECT_TRUE(json["error"].is_null());
    EXPECT_EQ(json["warnings"], nlohmann::json::parse(R"([{"line": 3, "text": "a warning"}])"));
    // Numbers come back as the very same doubles.
    EXPECT_TRUE(SameBits(json["x"].get<double>(), report.Triple->X));
    EXPECT_TRUE(SameBits(json["lai"].get<double>(), report.Triple->LAI));
    EXPECT_TRUE(SameBits(json["mla"].get<double>(), report.Triple->MLA));
    EXPECT_EQ(json["x_at_bound"], report.XAtBound);
    EXPECT_TRUE(SameBits(json["rmse_log_t"].get<double>(), *report.RmseLogT.Value));
    EXPECT_TRUE(SameBits(json["se_lai"].get<double>(), *report.SeLAI.Value));
    EXPECT_TRUE(SameBits(json["miller_lai"].get<double>(), *report.MillerLAI.Value));
    EXPECT_EQ(json["miller_weights"], "current");
    EXPECT_TRUE(SameBits(json["difn"].get<double>(), *report.Difn.Value));
    EXPECT_EQ(json["lai_57"]["method"], "interpolated");
    EXPECT_EQ(json["lai_57"]["angles"], nlohmann::json::parse("[53.0, 68.0]"));
    EXPECT_TRUE(SameBits(json["lai_57"]["lai"].get<double>(), report.LAI57.Value->LAI));
    EXPECT_EQ(json["clumping"].is_null(), !report.Omega.Value);
    if (report.Omega.Value) {
      EXPECT_TRUE(SameBits(json["clumping"]["omega"].get<double>(), report.Omega.Value->Omega));
      EXPECT_TRUE(SameBits(json["clumping"]["lai_lx"].get<double>(), report.Omega.Value->LAILX));
    } else {
      EXPECT_EQ(json["reasons"]["clumping"], "needs a ring with 2 or more readings");
    }
    // beech.dat's third column is a count of readings, far too large for
    // a standard deviation of T; the others hold one.
    if (name == "beech.dat") {
      EXPECT_TRUE(json["interval"].is_null());
      EXPECT_NE(json["reasons"]["interval"].get<std::string>().find("counts of readings"), std::string::npos);
      // The refusal also appears as the first caution, word for word, so that it is seen without
      // looking among the reasons.
      EXPECT_EQ(json["cautions"][0], json["reasons"]["interval"]);
    } else {
      ASSERT_FALSE(json["interval"].is_null()) << json["reasons"];
      // The options are the defaults here, so these two lines pin them: 1000 draws and random
      // state 1.
      EXPECT_EQ(json["interval"]["draws"], 1000);
      EXPECT_EQ(json["interval"]["random_state"], 1);
      EXPECT_TRUE(SameBits(json["interval"]["lai"][1].get<double>(), report.Uncertainty.Value->LAI[1]));
    }
    ASSERT_EQ(json["rings"].size(), report.Rings.size());
    double weights = 0.0;
    for (std::size_t i = 0; i < report.Rings.size(); ++i) {
      const nlohmann::json& ring = json["rings"][i];
      EXPECT_EQ(ring["angle"], report.Rings[i].Angle);
      EXPECT_EQ(ring["readings"], report.Rings[i].Readings);
      EXPECT_TRUE(SameBits(ring["mean_t"].get<double>(), report.Rings[i].MeanT));
      EXPECT_TRUE(SameBits(ring["mean_log_t"].get<double>(), report.Rings[i].MeanLogT));
      EXPECT_EQ(ring["omega"].is_null(), !report.Rings[i].Omega);
      weights += ring["weight"].get<double>();
    }
    EXPECT_NEAR(weights, 1.0, 1e-15);
    ASSERT_EQ(json["fit"].size(), static_cast<std::size_t>(table.MeasurementCount));
    for (std::size_t i = 0; i < report.Fit.size(); ++i) {
      const nlohmann::json& fit = json["fit"][i];
      // JSON numbers the records from 1. Without a selection the whole table is used, so entry i
      // belongs to record i + 1.
      EXPECT_EQ(fit["record"], static_cast<int>(i) + 1);
      EXPECT_EQ(fit["angle"], report.Fit[i].Angle);
      EXPECT_TRUE(SameBits(fit["t"].get<double>(), report.Fit[i].T));
      EXPECT_TRUE(SameBits(fit["k"].get<double>(), report.Fit[i].K));
      EXPECT_TRUE(SameBits(fit["t_fit"].get<double>(), report.Fit[i].TFit));
      EXPECT_TRUE(SameBits(fit["residual"].get<double>(), report.Fit[i].Residual));
      EXPECT_TRUE(SameBits(fit["contact"].get<double>(), report.Fit[i].Contact));
    }
  }
}

// The bytes FF and FE cannot occur in UTF-8, and the JSON library refuses such strings by default
// when writing. Each must come out as the replacement character U+FFFD, bytes EF BF BD, so that a
// file with an odd name or warning still gets its report.
TEST(ReportJson, FailedFileAndBytesThatAreNotUtf8) {
  const nlohmann::json failed = FailedFileJson("a\xff.txt", 3, "File not found", {{2, "w\xfe"}});
  const nlohmann::json parsed = nlohmann::json::parse(JsonText(failed));
  EXPECT_EQ(parsed["file"], "a\xef\xbf\xbd.txt");
  EXPECT_EQ(parsed["records"], 3);
  EXPECT_EQ(parsed["error"], "File not found");
  EXPECT_EQ(parsed["warnings"][0]["line"], 2);
  // A file that could not be read keeps the keys of a normal report, with null in place of the
  // figures, so a reader can treat both alike.
  EXPECT_TRUE(parsed["x"].is_null() && parsed["rings"].is_null() && parsed["interval"].is_null());
}

}  // namespace
}  // namespace duroridu
