// Coverage of the 95% intervals of a photo's ring-mean fit, on rendered
// photos of known structure.
//
// Each canopy has a true X and LAI. The foliage of each segment of each ring
// holds LAI_s = LAI * m, m drawn from a gamma distribution of mean 1 and
// shape k: k = 50 is nearly random foliage (the segments differ only as a
// finite number of leaves makes them differ), k = 2 is clumped foliage. A
// cell's gap fraction is exp(-LAI_s K(theta, X)) at its ring's angle. Each
// random state renders such a photo (photo/SyntheticPhoto.h: 640 x 480, 5 rings of
// 0-75 degrees, 8 segments, the default lens and classification) and
// analyses it as `duroridu-cli photo` does, with the Monte Carlo interval
// (500 draws) from the ring records' SEs.
//
// The value an interval should hold is that of the noise-free rendering: the
// same photo with every cell at the expected gap fraction of its ring,
// E[exp(-LAI_s K)] = (1 + LAI K / k)^-k, analysed the same way. It carries
// the same pixel-boundary error, so only the spread between segments is
// left to the intervals. For each canopy: the share of photos whose interval
// holds that X and that LAI, for the Monte Carlo interval and the Wald
// interval +-t SE of the joint fit (t of Student with 3 degrees of freedom),
// and the mean width of the LAI intervals.
//
// Usage: photo_coverage_study [photos per canopy] [draws]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "model/LeafProjection.h"
#include "photo/PhotoImage.h"
#include "photo/SyntheticPhoto.h"
#include "pipeline/Pipeline.h"
#include "util/ExtendedArithmetic.h"
#include "util/NumberText.h"

namespace {

using namespace duroridu;

constexpr double kStudent3 = 3.182446305284263;  // 97.5% point, 3 degrees of freedom

struct Canopy {
  double X;
  double LAI;
  double Shape;  // of the gamma multiplier of each segment's LAI
  const char* Name;
};

const Canopy kCanopies[] = {
    {1.0, 2.0, 50, "random, X 1, LAI 2"},
    {3.0, 3.0, 50, "random, X 3, LAI 3"},
    {1.0, 2.0, 2, "clumped, X 1, LAI 2"},
    {3.0, 3.0, 2, "clumped, X 3, LAI 3"},
};

photo::PhotoSettings Geometry() {
  photo::PhotoSettings settings;
  photo::SetPhotoOption(settings, "segments", "8");
  return settings;
}

double K(double angle, double x) {
  const ExtendedArithmeticScope scope;
  return ExtinctionCoefficient(ViewTangent(angle), x);
}

// The analysis of a photo whose cells have `gaps`.
PipelineOutcome Analyse(const std::vector<double>& gaps, unsigned state, int draws) {
  photo::SyntheticScene scene;
  scene.Geometry = Geometry();
  scene.Gaps = gaps;
  scene.RandomState = state;
  scene.Supersampling = 2;
  const photo::SyntheticPhoto picture = photo::RenderSyntheticPhoto(scene);
  std::vector<std::uint8_t> rgb(picture.Rgb.begin(), picture.Rgb.end());
  const photo::ChannelPlane plane =
      photo::PlaneFromPixels(rgb.data(), picture.Width, picture.Height, 3, photo::Channel::Blue);
  PipelineOptions options;
  options.Stage = PipelineStage::Analyse;
  options.Analysis.Draws = draws;
  options.Analysis.RandomState = state;
  return RunPipeline(MeasurementSource::PhotoPlane(plane, scene.Geometry, "rendered"), options);
}

std::string Share(int hits, int of) {
  return FormatGeneral(std::round(1000.0 * hits / of) / 10) + "%";
}

}  // namespace

int main(int argc, char** argv) {
  SetUpFloatingPoint();
  const int photos = argc > 1 ? std::atoi(argv[1]) : 40;
  const int draws = argc > 2 ? std::atoi(argv[2]) : 500;
  if (photos < 1 || draws < 10) {
    std::fprintf(stderr, "usage: photo_coverage_study [photos per canopy] [draws (10 or more)]\n");
    return 2;
  }
  const std::vector<photo::RingLimits> rings = photo::RingsOf(Geometry());
  const int segments = Geometry().Segments;
  std::printf("%d photos per canopy, %d draws; 5 rings x 8 segments, 640 x 480\n", photos, draws);
  std::printf("%-22s %9s %9s %9s %9s %9s %9s %9s\n", "canopy", "target X", "target L", "MC X", "MC LAI",
              "Wald X", "Wald LAI", "MC width");
  for (const Canopy& canopy : kCanopies) {
    std::vector<double> expected;
    for (const photo::RingLimits& ring : rings)
      for (int s = 0; s < segments; ++s)
        expected.push_back(std::pow(1 + canopy.LAI * K(ring.Angle, canopy.X) / canopy.Shape, -canopy.Shape));
    const PipelineOutcome target = Analyse(expected, 1, 0);
    if (!target.Ok()) {
      std::fprintf(stderr, "%s: %s\n", canopy.Name, target.Message.c_str());
      return 1;
    }
    const double x = target.Triple->X, lai = target.Triple->LAI;
    int mcX = 0, mcLai = 0, waldX = 0, waldLai = 0, counted = 0;
    double width = 0;
    for (int n = 1; n <= photos; ++n) {
      std::mt19937_64 random(static_cast<std::uint64_t>(n) * 7919u +
                             static_cast<std::uint64_t>(canopy.Shape));
      std::gamma_distribution<double> multiplier(canopy.Shape, 1 / canopy.Shape);
      std::vector<double> gaps;
      for (const photo::RingLimits& ring : rings)
        for (int s = 0; s < segments; ++s)
          gaps.push_back(std::exp(-canopy.LAI * multiplier(random) * K(ring.Angle, canopy.X)));
      const PipelineOutcome outcome = Analyse(gaps, static_cast<unsigned>(n + 1), draws);
      if (!outcome.Ok() || !outcome.Report || !outcome.Report->Uncertainty.Value) continue;
      ++counted;
      const Interval& interval = *outcome.Report->Uncertainty.Value;
      mcX += interval.X[0] <= x && x <= interval.X[1];
      mcLai += interval.LAI[0] <= lai && lai <= interval.LAI[1];
      width += interval.LAI[1] - interval.LAI[0];
      const CanopyReport& report = *outcome.Report;
      if (report.SeX.Value && report.SeLAI.Value) {
        waldX += std::fabs(outcome.Triple->X - x) <= kStudent3 * *report.SeX.Value;
        waldLai += std::fabs(outcome.Triple->LAI - lai) <= kStudent3 * *report.SeLAI.Value;
      }
    }
    if (counted == 0) {
      std::printf("%-22s no photo gave an interval\n", canopy.Name);
      continue;
    }
    std::printf("%-22s %9s %9s %9s %9s %9s %9s %9s  (%d of %d photos with an interval)\n", canopy.Name,
                FormatGeneral(std::round(x * 1000) / 1000).c_str(),
                FormatGeneral(std::round(lai * 1000) / 1000).c_str(), Share(mcX, counted).c_str(),
                Share(mcLai, counted).c_str(), Share(waldX, counted).c_str(), Share(waldLai, counted).c_str(),
                FormatGeneral(std::round(width / counted * 1000) / 1000).c_str(), counted, photos);
  }
  return 0;
}
