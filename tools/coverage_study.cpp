// Coverage of the 95% intervals of the canopy analysis on synthetic canopies
// with known X and LAI.
//
// Four canopies, 60 noise replicates each (240 measurement tables). Each
// replicate reads five rings (7, 23, 38, 53, 68°) three times; a reading is
// T = T_true + Normal(0, σ), σ = 0.08·T_true + 0.002 (noise in T, so the
// noise of ln T grows as σ/T), drawn again until it lies in (0, 1]. Each
// replicate is written three ways:
//   readings: 15 records, one per reading, third column the ring's sample SD;
//   means/sd: 5 records, the ring means, third column the readings' SD;
//   means/se: 5 records, the ring means, third column SD/√3;
// and twice more with the true σ in place of the sample SD (readings/σ,
// means/σ√3), where the SDs are what the intervals assume.
// For each way and each interval the share of replicates whose interval
// holds the true X and the true LAI:
//   - the Monte Carlo interval of the analysis (1000 draws);
//   - the Wald interval ±t·SE of the joint fit (FitAtX at the returned X),
//     t the 97.5% point of Student's t with n - 2 degrees of freedom;
//   - the Wald interval ±1.96·SE of the weighted fit (FitWeighted).
// Also the mean SE over the actual spread of the estimates, per canopy.
//
// Usage: coverage_study [replicates per canopy] [draws]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/CanopyAnalysis.h"
#include "analysis/FitStatistics.h"
#include "analysis/NormalDraws.h"
#include "analysis/ThirdColumn.h"
#include "model/LeafProjection.h"
#include "util/ExtendedArithmetic.h"
#include "util/NumberText.h"

namespace {

using namespace duroridu;

constexpr double kAngles[] = {7, 23, 38, 53, 68};
constexpr int kRings = 5;
constexpr int kReadings = 3;
constexpr double kZ = 1.959963984540054;

// The 97.5% point of Student's t for the joint fit's n - 2 degrees of freedom
// (3 for the ring means, 13 for the readings; from the usual tables).
double StudentT(int dof) {
  return dof == 3 ? 3.182446305284263 : dof == 13 ? 2.160368656461013 : kZ;
}

// A figure rounded to `decimals` in the program's number form.
std::string Rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return FormatGeneral(std::round(value * scale) / scale);
}

struct Canopy {
  double X;
  double LAI;
};

struct Tally {
  int files = 0;
  int xIn = 0;
  int laiIn = 0;
  int absent = 0;
  void Add(bool present, double xLow, double xHigh, double laiLow, double laiHigh, const Canopy& truth) {
    if (!present) {
      ++absent;
      return;
    }
    ++files;
    if (xLow <= truth.X && truth.X <= xHigh) ++xIn;
    if (laiLow <= truth.LAI && truth.LAI <= laiHigh) ++laiIn;
  }
  void Add(const Tally& other) {
    files += other.files;
    xIn += other.xIn;
    laiIn += other.laiIn;
    absent += other.absent;
  }
  std::string Text() const {
    return "X " + Rounded(files ? double(xIn) / files : 0.0, 3) + "  LAI " +
           Rounded(files ? double(laiIn) / files : 0.0, 3) + "  (n " + std::to_string(files) + ", absent " +
           std::to_string(absent) + ")";
  }
};

// Mean SE over the spread of the estimates.
struct Spread {
  std::vector<double> estimates;
  double seSum = 0.0;
  void Add(double estimate, double se) {
    estimates.push_back(estimate);
    seSum += se;
  }
  double Ratio() const {
    const double n = static_cast<double>(estimates.size());
    if (n < 2) return 0.0;
    double mean = 0.0;
    for (double e : estimates) mean += e;
    mean /= n;
    double ss = 0.0;
    for (double e : estimates) ss += (e - mean) * (e - mean);
    return (seSum / n) / std::sqrt(ss / (n - 1));
  }
};

enum Layout { kReadingsLayout, kMeansSd, kMeansSe, kReadingsKnown, kMeansKnown, kLayouts };
const char* const kLayoutNames[] = {"readings/sd", "means/sd", "means/se", "readings/σ", "means/σ√3"};
// The kind each layout's third column is.
const SdKind kKinds[] = {SdKind::Sd, SdKind::Sd, SdKind::Se, SdKind::Sd, SdKind::Se};

struct Tables {
  TMeasurementTable table[kLayouts];
};

Tables Replicate(const Canopy& canopy, NormalDraws& noise) {
  Tables tables;
  for (int layout = 0; layout < kLayouts; ++layout) tables.table[layout].MeasurementCount = 0;
  for (int ring = 0; ring < kRings; ++ring) {
    const double truth = std::exp(-canopy.LAI * ExtinctionCoefficient(ViewTangent(kAngles[ring]), canopy.X));
    const double sigma = 0.08 * truth + 0.002;
    double readings[kReadings];
    double sum = 0.0;
    for (double& t : readings) {
      do {
        t = noise.Normal(truth, sigma);
      } while (!(t > 0.0 && t <= 1.0));
      sum += t;
    }
    const double mean = sum / kReadings;
    double ss = 0.0;
    for (double t : readings) ss += (t - mean) * (t - mean);
    const double sd = std::sqrt(ss / (kReadings - 1));
    for (int j = 0; j < kReadings; ++j) {
      TMeasurementTable& t = tables.table[kReadingsLayout];
      t[++t.MeasurementCount] = {kAngles[ring], readings[j], sd};
    }
    TMeasurementTable& m = tables.table[kMeansSd];
    m[++m.MeasurementCount] = {kAngles[ring], mean, sd};
    TMeasurementTable& e = tables.table[kMeansSe];
    e[++e.MeasurementCount] = {kAngles[ring], mean, sd / std::sqrt(double(kReadings))};
    for (int j = 0; j < kReadings; ++j) {
      TMeasurementTable& t = tables.table[kReadingsKnown];
      t[++t.MeasurementCount] = {kAngles[ring], readings[j], sigma};
    }
    TMeasurementTable& k = tables.table[kMeansKnown];
    k[++k.MeasurementCount] = {kAngles[ring], mean, sigma / std::sqrt(double(kReadings))};
  }
  return tables;
}

std::vector<FitRecord> Records(const TMeasurementTable& table) {
  std::vector<FitRecord> records;
  for (int slot = 1; slot <= table.MeasurementCount; ++slot)
    records.push_back({table[slot].Angle, table[slot].Transmittance, table[slot].Extra});
  return records;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpFloatingPoint();
  const int replicates = argc > 1 ? std::atoi(argv[1]) : 60;
  const int draws = argc > 2 ? std::atoi(argv[2]) : 1000;
  const Canopy canopies[] = {{0.5, 2.0}, {1.0, 3.0}, {2.0, 4.0}, {4.0, 1.5}};
  NormalDraws noise(20261215);
  Tally total[3][kLayouts];
  std::printf("4 canopies x %d replicates, %d rings x %d readings, %d draws\n", replicates, kRings, kReadings,
              draws);
  for (const Canopy& canopy : canopies) {
    Tally monteCarlo[kLayouts];
    Tally joint[kLayouts];
    Tally weighted[kLayouts];
    Spread jointLAI[kLayouts];
    Spread jointX[kLayouts];
    Spread weightedLAI[kLayouts];
    int lackOfFit[kLayouts] = {};
    for (int r = 0; r < replicates; ++r) {
      const Tables tables = Replicate(canopy, noise);
      for (int layout = 0; layout < kLayouts; ++layout) {
        const TMeasurementTable& table = tables.table[layout];
        AnalysisOptions options;
        options.Draws = draws;
        options.RandomState = static_cast<std::uint64_t>(r + 1);
        const CanopyReport report = AnalyseCanopy(table, options);
        const auto& mc = report.Uncertainty.Value;
        monteCarlo[layout].Add(mc.has_value(), mc ? mc->X[0] : 0, mc ? mc->X[1] : 0, mc ? mc->LAI[0] : 0,
                               mc ? mc->LAI[1] : 0, canopy);
        const std::vector<FitRecord> records = Records(table);
        if (report.Triple) {
          const JointFit fit = FitAtX(records, report.Triple->X);
          const bool ok = fit.SeLAI && fit.SeX;
          const double q = StudentT(fit.DegreesOfFreedom);
          joint[layout].Add(ok, ok ? report.Triple->X - q * *fit.SeX : 0,
                            ok ? report.Triple->X + q * *fit.SeX : 0, ok ? fit.LAI - q * *fit.SeLAI : 0,
                            ok ? fit.LAI + q * *fit.SeLAI : 0, canopy);
          if (ok) {
            jointLAI[layout].Add(fit.LAI, *fit.SeLAI);
            jointX[layout].Add(report.Triple->X, *fit.SeX);
          }
        }
        const ThirdColumnCheck check = CheckThirdColumn(records, kKinds[layout]);
        const WeightedOutcome w = FitWeighted(records, check.DrawSDs);
        const bool ok = w.Fit && w.Fit->SeX && w.Fit->SeLAI;
        weighted[layout].Add(ok, ok ? w.Fit->X - kZ * *w.Fit->SeX : 0, ok ? w.Fit->X + kZ * *w.Fit->SeX : 0,
                             ok ? w.Fit->LAI - kZ * *w.Fit->SeLAI : 0,
                             ok ? w.Fit->LAI + kZ * *w.Fit->SeLAI : 0, canopy);
        if (ok) {
          weightedLAI[layout].Add(w.Fit->LAI, *w.Fit->SeLAI);
          if (w.Fit->LackOfFit) ++lackOfFit[layout];
        }
      }
    }
    std::printf("\ncanopy X %s LAI %s\n", FormatGeneral(canopy.X).c_str(), FormatGeneral(canopy.LAI).c_str());
    for (int layout = 0; layout < kLayouts; ++layout) {
      std::printf("  %-14s Monte Carlo %s\n", kLayoutNames[layout], monteCarlo[layout].Text().c_str());
      std::printf("  %-14s joint Wald  %s  SE/spread LAI %s X %s\n", "", joint[layout].Text().c_str(),
                  Rounded(jointLAI[layout].Ratio(), 2).c_str(), Rounded(jointX[layout].Ratio(), 2).c_str());
      std::printf("  %-14s weighted    %s  SE/spread LAI %s  lack of fit %d\n", "",
                  weighted[layout].Text().c_str(), Rounded(weightedLAI[layout].Ratio(), 2).c_str(),
                  lackOfFit[layout]);
      total[0][layout].Add(monteCarlo[layout]);
      total[1][layout].Add(joint[layout]);
      total[2][layout].Add(weighted[layout]);
    }
  }
  std::printf("\nall canopies\n");
  for (int layout = 0; layout < kLayouts; ++layout) {
    std::printf("  %-14s Monte Carlo %s\n", kLayoutNames[layout], total[0][layout].Text().c_str());
    std::printf("  %-14s joint Wald  %s\n", "", total[1][layout].Text().c_str());
    std::printf("  %-14s weighted    %s\n", "", total[2][layout].Text().c_str());
  }
  return 0;
}
