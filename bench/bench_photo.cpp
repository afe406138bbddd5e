// Photos: one 12-megapixel JPEG end to end (decode, channel, gamma,
// threshold, cells, inversion) against a bare libjpeg-turbo decode of the
// same file, run as a pair; and a folder of photos on 1 and 2 threads.
// Quote the ratios of one run: BM_PhotoEndToEnd / BM_PhotoBareDecode, and
// the items per second of BM_PhotoFolder/2 over BM_PhotoFolder/1.
//
// Measured 18 December 2026 on the shared 2-core build machine (load 4 to 6
// from other builds, so the wall-clock pairs scatter widely; the CPU-time
// pairs are the steadier figure), --benchmark_repetitions=6
// --benchmark_enable_random_interleaving=true, three runs each of this
// version and of the one before, in turn; BM_PhotoEndToEnd /
// BM_PhotoBareDecode pair by pair, median (range) of 18 pairs:
//   noise:1  CPU 1.31 (1.14-1.39), wall 1.23 (0.78-2.15); before 1.60
//            (1.48-2.60) and 1.74 (0.92-2.77)
//   noise:0  CPU 1.38 (1.32-1.97), wall 1.36 (0.84-2.50); before 1.74
//            (1.27-1.89) and 1.66 (1.14-3.17)
// What came off: the range of the codes outside the circle taken eight at a
// time (the compiler left that loop scalar), the frame check run by run in
// place of two hypot calls per pixel, and the decoded rows placed off the
// 16 and 32-byte boundaries (libjpeg-turbo writes aligned rows with stores
// that bypass the cache, which the channel copy then read from memory).
// What is left above the decode is mostly the count itself: one increment
// per pixel inside the circle, about half a nanosecond a pixel here (a
// tenth of the whole in a profile of duroridu-cli photo).
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "light/PhotoLight.h"
#include "model/CanopyInversion.h"
#include "photo/SyntheticPhoto.h"

namespace {

using namespace duroridu;
using namespace duroridu::photo;

// A scratch folder for the photos, removed at exit.
const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/duroridu-bench-photo-XXXXXX";
    std::string made = mkdtemp(pattern);
    static std::string removal = "rm -rf '" + made + "'";
    std::atexit([] { std::system(removal.c_str()); });
    return made;
  }();
  return folder;
}

std::string MakeJpeg(int width, int height, unsigned random_state, const std::string& name,
                     double noise = 3) {
  SyntheticScene scene;
  scene.Noise = noise;
  scene.Width = width;
  scene.Height = height;
  scene.Supersampling = 1;
  scene.RandomState = random_state;
  const std::string path = Folder() + "/" + name;
  WriteJpeg(RenderSyntheticPhoto(scene), path, 90);
  return path;
}

// With sensor noise as a camera's photo has (the default), or without
// (flat areas that decode much faster).
const std::string& TwelveMegapixels(bool noise) {
  static const std::string noisy = MakeJpeg(4000, 3000, 1, "12mp.jpg");
  static const std::string clean = MakeJpeg(4000, 3000, 1, "12mp-flat.jpg", 0);
  return noise ? noisy : clean;
}

// What any program must do to read the photo: decode every pixel to RGB.
void BM_PhotoBareDecode(benchmark::State& state) {
  const std::string& path = TwelveMegapixels(state.range(0) != 0);
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(info.output_width) * 3);
    JSAMPROW pointer = row.data();
    unsigned sum = 0;
    while (info.output_scanline < info.output_height) {
      jpeg_read_scanlines(&info, &pointer, 1);
      sum += row[0];
    }
    benchmark::DoNotOptimize(sum);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
  }
}
BENCHMARK(BM_PhotoBareDecode)->ArgName("noise")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PhotoEndToEnd(benchmark::State& state) {
  const std::string& path = TwelveMegapixels(state.range(0) != 0);
  const PhotoSettings settings;
  for (auto _ : state) {
    const PhotoResult result = AnalysePhoto(path, settings);
    benchmark::DoNotOptimize(InvertCanopy(result.Table));
  }
}
BENCHMARK(BM_PhotoEndToEnd)->ArgName("noise")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The light of the same photo over a growing season (1 April to 30
// September, 2-minute steps): decode, the 9 x 36 sky grid in passes, and
// the season. Quote BM_PhotoLightSeason / BM_PhotoEndToEnd.
void BM_PhotoLightSeason(benchmark::State& state) {
  const std::string& path = TwelveMegapixels(state.range(0) != 0);
  const PhotoSettings grid = light::SkyGridOf(PhotoSettings());
  light::LightSettings season;
  for (const auto& [name, value] : {std::pair<const char*, const char*>{"latitude", "47.5"},
                                    {"longitude", "8.7"},
                                    {"from-date", "2024-04-01"},
                                    {"to-date", "2024-09-30"}})
    light::SetLightOption(season, name, value);
  for (auto _ : state) {
    const light::PhotoSky sky = light::AnalyseSkyFile(path, grid);
    benchmark::DoNotOptimize(light::ComputeLight(sky.map, season).dsf);
  }
}
BENCHMARK(BM_PhotoLightSeason)
    ->ArgName("noise")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Eight 2-megapixel photos, shared out to `threads` workers.
void BM_PhotoFolder(benchmark::State& state) {
  static const std::vector<std::string> photos = [] {
    std::vector<std::string> made;
    for (unsigned i = 0; i < 8; ++i)
      made.push_back(MakeJpeg(1632, 1224, i + 1, "folder" + std::to_string(i) + ".jpg"));
    return made;
  }();
  const int threads = static_cast<int>(state.range(0));
  const PhotoSettings settings;
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        for (std::size_t i; (i = next++) < photos.size();)
          benchmark::DoNotOptimize(AnalysePhoto(photos[i], settings));
      });
    for (auto& worker : workers) worker.join();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * photos.size()));
}
BENCHMARK(BM_PhotoFolder)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
