// Cost of the canopy analysis against bare inversions measured in the same
// run. The whole report of a five-ring file with 1000 Monte Carlo draws
// should cost no more than 1200 bare five-record InvertCanopy calls: compare
// BM_AnalyseFiveRings1000Draws with BM_InvertCanopyFiveRings (times 1000 and
// the ratio). The 100-record analysis without draws is set against one bare
// 100-record inversion.
#include <benchmark/benchmark.h>

#include <cmath>

#include "analysis/CanopyAnalysis.h"
#include "model/CanopyInversion.h"
#include "model/LeafProjection.h"
#include "model/Measurements.h"

namespace {

// The maize example: five standard rings with an SD of each transmittance.
duroridu::TMeasurementTable FiveRings() {
  const double rows[5][3] = {{7, 0.2851, 0.0190},
                             {23, 0.2456, 0.0264},
                             {38, 0.1739, 0.0178},
                             {53, 0.0916, 0.0097},
                             {68, 0.0377, 0.0073}};
  duroridu::TMeasurementTable table;
  for (const auto& row : rows) {
    ++table.MeasurementCount;
    table[table.MeasurementCount] = {row[0], row[1], row[2]};
  }
  return table;
}

// 100 records, 20 readings at each of the five rings of a canopy with X 3 and
// LAI 3, scattered by up to ±10 per cent; no SD column.
duroridu::TMeasurementTable HundredRecords() {
  const double angles[5] = {7, 23, 38, 53, 68};
  duroridu::TMeasurementTable table;
  for (int i = 1; i <= duroridu::TMeasurementTable::kSlots; ++i) {
    const double angle = angles[(i - 1) % 5];
    const double scatter = 1.0 + 0.1 * std::sin(1.7 * i);
    table[i].Angle = angle;
    table[i].Transmittance =
        scatter * std::exp(-3.0 * duroridu::ExtinctionCoefficient(duroridu::ViewTangent(angle), 3.0));
  }
  table.MeasurementCount = duroridu::TMeasurementTable::kSlots;
  return table;
}

void BM_InvertCanopyFiveRings(benchmark::State& state) {
  const duroridu::TMeasurementTable table = FiveRings();
  for (auto _ : state) {
    duroridu::TInversionOutcome outcome = duroridu::InvertCanopy(table);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_InvertCanopyFiveRings);

void BM_AnalyseFiveRings1000Draws(benchmark::State& state) {
  const duroridu::TMeasurementTable table = FiveRings();
  duroridu::AnalysisOptions options;
  options.Draws = 1000;
  if (!duroridu::AnalyseCanopy(table, options).Uncertainty.Value) {
    state.SkipWithError("the benchmark table gives no interval");
    return;
  }
  for (auto _ : state) {
    duroridu::CanopyReport report = duroridu::AnalyseCanopy(table, options);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_AnalyseFiveRings1000Draws)->Unit(benchmark::kMillisecond);

void BM_InvertCanopyHundred(benchmark::State& state) {
  const duroridu::TMeasurementTable table = HundredRecords();
  for (auto _ : state) {
    duroridu::TInversionOutcome outcome = duroridu::InvertCanopy(table);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_InvertCanopyHundred)->Unit(benchmark::kMicrosecond);

void BM_AnalyseHundred(benchmark::State& state) {
  const duroridu::TMeasurementTable table = HundredRecords();
  for (auto _ : state) {
    duroridu::CanopyReport report = duroridu::AnalyseCanopy(table);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_AnalyseHundred)->Unit(benchmark::kMicrosecond);

}  // namespace
