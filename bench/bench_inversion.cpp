// Cost of one calculation against the bare extinction coefficients it needs.
// The whole inversion of a full table (100 records, 11 passes) should cost no
// more than about 1.3 times its 2 x 11 x 100 bare ExtinctionCoefficient calls;
// compare BM_InvertCanopy100 with BM_ExtinctionCoefficient2200.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "input/Measurements.h"
#include "model/CanopyInversion.h"
#include "model/LeafProjection.h"

namespace {

constexpr int kRecords = duroridu::TMeasurementTable::kSlots;
constexpr int kPasses = 11;

// 100 records at angles from 5 to 75 degrees of a canopy with X 3 and LAI 3:
// the first criterion is negative, so the search takes the full 11 passes.
duroridu::TMeasurementTable FullTable() {
  duroridu::TMeasurementTable table;
  for (int i = 1; i <= kRecords; ++i) {
    const double angle = 5.0 + 70.0 * (i - 1) / (kRecords - 1);
    table[i].Angle = angle;
    table[i].Transmittance =
        std::exp(-3.0 * duroridu::ExtinctionCoefficient(duroridu::ViewTangent(angle), 3.0));
  }
  table.MeasurementCount = kRecords;
  return table;
}

void BM_InvertCanopy100(benchmark::State& state) {
  const duroridu::TMeasurementTable table = FullTable();
  if (duroridu::InvertCanopy(table).Passes != kPasses) {
    state.SkipWithError("the benchmark table does not take 11 passes");
    return;
  }
  for (auto _ : state) {
    duroridu::TInversionOutcome outcome = duroridu::InvertCanopy(table);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_InvertCanopy100);

void BM_ExtinctionCoefficient(benchmark::State& state) {
  double tangent = 0.5;
  double x = 1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tangent);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(duroridu::ExtinctionCoefficient(tangent, x));
  }
}
BENCHMARK(BM_ExtinctionCoefficient);

// The X values one inversion of `table` evaluates, pass by pass. The final
// X lies inside every interval the search keeps, so it tells on which side of
// each evaluated X the search went on.
std::array<double, kPasses> SearchPath(const duroridu::TMeasurementTable& table) {
  const double final = duroridu::InvertCanopy(table).Result->X;
  std::array<double, kPasses> path{};
  double lower = 0.1, upper = 10.0, x = 1.0;
  for (double& evaluated : path) {
    evaluated = x;
    if (final < x) {
      upper = x;
    } else {
      lower = x;
    }
    x = static_cast<double>((static_cast<long double>(upper) + lower) / 2.0L);
  }
  return path;
}

// The calls of one full inversion and nothing else: 11 passes over 100
// tangents, at the X values the inversion visits and at X + 0.1. (The cost
// of a call depends on X by some 30 per cent, so the same X values matter.)
void BM_ExtinctionCoefficient2200(benchmark::State& state) {
  const duroridu::TMeasurementTable table = FullTable();
  std::array<double, kRecords> tangents{};
  for (int i = 0; i < kRecords; ++i) tangents[static_cast<std::size_t>(i)] = duroridu::ViewTangent(table[i + 1].Angle);
  const std::array<double, kPasses> path = SearchPath(table);
  for (auto _ : state) {
    for (const double x : path) {
      const double x2 = static_cast<double>(static_cast<long double>(x) + static_cast<long double>(0.1));
      for (const double t : tangents) {
        benchmark::DoNotOptimize(duroridu::ExtinctionCoefficient(t, x));
        benchmark::DoNotOptimize(duroridu::ExtinctionCoefficient(t, x2));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 2 * kPasses * kRecords);
}
BENCHMARK(BM_ExtinctionCoefficient2200);

}  // namespace
