// Light under the canopy: a growing season (1 April to 30 September) of
// 2-minute sun steps over one photo's sky map, 36 x 9 regions and a photo's
// 5 rings x 8 segments; and the full solar position algorithm alone, to
// show what the day's interpolation saves. Compare BM_LightSeason with
// BM_PhotoEndToEnd (bench_photo.cpp) for the ratio to the photo's own
// analysis. Measured with --benchmark_repetitions=7
// --benchmark_enable_random_interleaving=true, CPU time pair by pair:
// BM_LightSeason/9/36 / BM_PhotoEndToEnd/noise:1 median 1.19 (1.18-1.40);
// BM_PhotoLightSeason / BM_PhotoEndToEnd, both noise:1, median 5.3
// (4.5-7.2), the sky grid's classification being most of it.
#include <benchmark/benchmark.h>

#include <random>

#include "light/LightRegime.h"
#include "sun/SolarPosition.h"

namespace {

using namespace duroridu;

light::SkyMap RandomMap(int bands, int sectors) {
  light::SkyMap map;
  for (int b = 0; b <= bands; ++b) map.zenithEdges.push_back(90.0 * b / bands);
  map.sectors = sectors;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> gap(0, 1);
  for (int i = 0; i < bands * sectors; ++i) map.gaps.push_back(gap(random) * gap(random));
  return map;
}

light::LightSettings Season() {
  light::LightSettings settings;
  for (const auto& [name, value] : {std::pair<const char*, const char*>{"latitude", "47.5"},
                                    {"longitude", "8.7"},
                                    {"from-date", "2024-04-01"},
                                    {"to-date", "2024-09-30"},
                                    {"utc-offset", "+01:00"},
                                    {"north", "12"}})
    light::SetLightOption(settings, name, value);
  light::ValidateLightSettings(settings);
  return settings;
}

void BM_LightSeason(benchmark::State& state) {
  const light::SkyMap map = RandomMap(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const light::LightSettings settings = Season();
  for (auto _ : state) benchmark::DoNotOptimize(light::ComputeLight(map, settings).dsf);
}
BENCHMARK(BM_LightSeason)->Args({9, 36})->Args({5, 8})->Unit(benchmark::kMillisecond);

// One day's 720 steps through the full algorithm at each step.
void BM_SunDayFullAlgorithm(benchmark::State& state) {
  sun::Site site;
  site.latitude = 47.5;
  site.longitude = 8.7;
  for (auto _ : state) {
    double sum = 0;
    for (int k = 0; k < 720; ++k) sum += sun::SolarPosition({2024, 6, 1}, (k + 0.5) / 30, 1, site).zenith;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SunDayFullAlgorithm)->Unit(benchmark::kMillisecond);

// The same day through the day's interpolation.
void BM_SunDayInterpolated(benchmark::State& state) {
  sun::Site site;
  site.latitude = 47.5;
  site.longitude = 8.7;
  for (auto _ : state) {
    const sun::SolarDay day({2024, 6, 1}, 1, site);
    double sum = 0;
    for (int k = 0; k < 720; ++k) sum += day.At((k + 0.5) / 30).zenith;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SunDayInterpolated)->Unit(benchmark::kMillisecond);

}  // namespace
