#include <benchmark/benchmark.h>

#include "util/NumberText.h"
#include "util/PowerOfTen.h"

static void BM_FormatFixed(benchmark::State& state) {
  double value = 0.73456123;
  for (auto _ : state) benchmark::DoNotOptimize(duroridu::FormatFixed(value));
}
BENCHMARK(BM_FormatFixed);

static void BM_FormatGeneralTiny(benchmark::State& state) {
  double value = 4.9406564584124654e-324;  // the deepest exact comparisons
  for (auto _ : state) benchmark::DoNotOptimize(duroridu::FormatGeneral(value));
}
BENCHMARK(BM_FormatGeneralTiny);

static void BM_ParseTypedNumber(benchmark::State& state) {
  const std::string text = "  -3.75e+2  ";
  for (auto _ : state) benchmark::DoNotOptimize(duroridu::ParseTypedNumber(text));
}
BENCHMARK(BM_ParseTypedNumber);

static void BM_PowerOfTen(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(duroridu::PowerOfTen(n));
    n = n == 4932 ? 0 : n + 1;
  }
}
BENCHMARK(BM_PowerOfTen);
