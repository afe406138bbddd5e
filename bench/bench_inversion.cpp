// Cost of one calculation against its floor: the inversion of a full table
// (100 records, 11 passes) against the bare arithmetic it cannot avoid,
// measured in the same run: 22 powers (logl + expl, one per X), 2,200 square
// roots and divisions (one K per record and X) and the 100 tangents and
// logarithms of the records. Compare BM_InvertCanopy100 with
// BM_InversionFloor; the goal is within 1.2 times the floor.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "model/CanopyInversion.h"
#include "model/LeafProjection.h"
#include "model/Measurements.h"
#include "util/ExtendedArithmetic.h"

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

// The floor, as a bare loop over the same values: per record a tangent and a
// logarithm, per pass two powers (at X and X + 0.1) and per record and power
// a square root and a division. (The cost of tanl, logl and expl depends on
// the argument, so the same values matter.)
void BM_InversionFloor(benchmark::State& state) {
  const duroridu::TMeasurementTable table = FullTable();
  const std::array<double, kPasses> path = SearchPath(table);
  std::array<long double, kRecords> radians{};
  std::array<long double, kRecords> transmittances{};
  for (int i = 0; i < kRecords; ++i) {
    radians[static_cast<std::size_t>(i)] = table[i + 1].Angle * 3.14159265 / 180.0;
    transmittances[static_cast<std::size_t>(i)] = table[i + 1].Transmittance;
  }
  std::array<long double, kRecords> squares{};
  for (auto _ : state) {
    for (std::size_t i = 0; i < radians.size(); ++i) {
      const long double t = tanl(radians[i]);
      squares[i] = t * t;
      benchmark::DoNotOptimize(logl(transmittances[i]));
    }
    for (const double x : path) {
      for (const long double xs : {static_cast<long double>(x), static_cast<long double>(x) + 0.1L}) {
        const long double denominator = 1.774L * expl(-0.733L * logl(xs + 1.182L)) + xs;
        for (const long double square : squares) {
          benchmark::DoNotOptimize(sqrtl(square + xs * xs) / denominator);
        }
      }
    }
  }
}
BENCHMARK(BM_InversionFloor);

// One extended-arithmetic scope: what every computing entry point of the
// core pays once per call.
void BM_ExtendedArithmeticScope(benchmark::State& state) {
  for (auto _ : state) {
    const duroridu::ExtendedArithmeticScope scope;
    benchmark::DoNotOptimize(&scope);
  }
}
BENCHMARK(BM_ExtendedArithmeticScope);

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

}  // namespace
