#include <benchmark/benchmark.h>

#include "model/LeafProjection.h"

static void BM_ExtinctionCoefficient(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(duroridu::ExtinctionCoefficient(0.5, 1.0));
}
BENCHMARK(BM_ExtinctionCoefficient);
