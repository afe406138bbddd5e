#include "analysis/CanopyAnalysis.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "analysis/LeafAngleMean.h"
#include "analysis/NormalDraws.h"
#include "model/LeafProjection.h"
#include "util/ExtendedArithmetic.h"
#include "util/NumberText.h"

namespace duroridu {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The five rings of the standard instrument, their widths and the weights of
// the two manuals.
constexpr int kStandardRings = 5;
constexpr double kStandardAngles[kStandardRings] = {7.0, 23.0, 38.0, 53.0, 68.0};
constexpr double kStandardWidths[kStandardRings] = {12.2, 12.2, 11.8, 13.2, 13.2};
constexpr double kCurrentWeights[kStandardRings] = {0.041, 0.131, 0.201, 0.290, 0.337};
constexpr double kEarlierWeights[kStandardRings] = {0.034, 0.104, 0.160, 0.218, 0.494};
constexpr double kStandardTolerance = 1.0;  // degrees either side

// A drawn transmittance outside (0, 1] is drawn again, at most this often.
constexpr int kDrawTries = 100;

double Radians(double degrees) {
  return degrees * kPi / 180.0;
}

// Numbers in reasons and selections: six significant digits, '.' whatever
// the locale.
std::string Number(double value) {
  return FormatNumber(value, {NumberFormat::Style::General, 6, '.'});
}

std::string Degrees(double angle) {
  return Number(angle) + "°";
}

// A ring of the records that were used, with the slots (in the table of used
// records) of its records.
struct RingRecords {
  double Angle = 0.0;
  std::vector<int> Slots;
};

template <typename T>
void Absent(Figure<T>& figure, std::string why) {
  figure.Value.reset();
  figure.Why = std::move(why);
}

template <typename T>
void Present(Figure<T>& figure, T value) {
  figure.Value = value;
  figure.Why.clear();
}

// A double figure that is set only when finite.
void PresentIfFinite(Figure<double>& figure, double value, const char* what) {
  if (std::isfinite(value)) {
    Present(figure, value);
  } else {
    Absent(figure, std::string(what) + " is beyond the range of a double");
  }
}

// Percentile p (0..1) of `values`, by linear interpolation between the
// order statistics at rank h = (N - 1) p (rule 7 of Hyndman & Fan 1996, the
// default of R and NumPy). Reorders `values`; only the two order statistics
// needed are put in place.
double Percentile(std::vector<double>& values, double p) {
  const double h = static_cast<double>(values.size() - 1) * p;
  const auto low = static_cast<std::size_t>(std::floor(h));
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(low);
  std::nth_element(values.begin(), at, values.end());
  const double below = *at;
  if (low + 1 >= values.size()) return below;
  const double above = *std::min_element(at + 1, values.end());
  return below + (h - static_cast<double>(low)) * (above - below);
}

std::array<double, 2> Bounds(std::vector<double>& values) {
  return {Percentile(values, 0.025), Percentile(values, 0.975)};
}

std::string JoinNumbers(const std::vector<int>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}

// The Miller weights and DIFN weights of the rings (normalised), or the
// reason why they cannot be formed.
struct RingWeightSet {
  RingWeights Kind = RingWeights::Angles;
  std::vector<double> Miller;
  std::vector<double> Difn;
  std::string MillerWhy;
  std::string DifnWhy;
};

RingWeightSet WeighRings(const std::vector<RingRecords>& rings, bool earlier,
                         const std::vector<RingLimit>& limits) {
  RingWeightSet set;
  const std::size_t count = rings.size();
  // Rings of known limits: each ring its own width, when every ring has one.
  std::vector<double> known;
  for (const RingRecords& ring : rings) {
    const auto limit =
        std::find_if(limits.begin(), limits.end(), [&](const RingLimit& l) { return l.Angle == ring.Angle; });
    if (limit == limits.end() || !(limit->To > limit->From)) break;  // no width known
    known.push_back(limit->To - limit->From);
  }
  // Standard rings: each ring within 1° of a distinct standard angle.
  std::vector<int> standard;
  for (const RingRecords& ring : rings) {
    int match = -1;
    for (int k = 0; k < kStandardRings; ++k) {
      if (std::fabs(ring.Angle - kStandardAngles[k]) <= kStandardTolerance) match = k;
    }
    if (match < 0 || (!standard.empty() && standard.back() == match)) {
      standard.clear();
      break;
    }
    standard.push_back(match);
  }
  std::vector<double> miller(count);
  std::vector<double> widths(count);
  if (!limits.empty() && known.size() == count) {
    set.Kind = RingWeights::Limits;
    for (std::size_t i = 0; i < count; ++i) {
      widths[i] = std::max(0.0, known[i]);
      miller[i] = std::sin(Radians(rings[i].Angle)) * widths[i];
    }
  } else if (!standard.empty()) {
    set.Kind = earlier ? RingWeights::Earlier : RingWeights::Current;
    for (std::size_t i = 0; i < count; ++i) {
      const auto k = static_cast<std::size_t>(standard[i]);
      miller[i] = earlier ? kEarlierWeights[k] : kCurrentWeights[k];
      widths[i] = kStandardWidths[k];
    }
  } else {
    set.Kind = RingWeights::Angles;
    // Ring i spans from the midpoint with its lower neighbour to the midpoint
    // with its upper one; the outer rings reach as far beyond their angle as
    // towards their neighbour, within 0 to 90°. A ring alone spans 0 to 90°.
    for (std::size_t i = 0; i < count; ++i) {
      const double angle = rings[i].Angle;
      double low = 0.0;
      double high = 90.0;
      if (i > 0) low = (rings[i - 1].Angle + angle) / 2.0;
      if (i + 1 < count) high = (angle + rings[i + 1].Angle) / 2.0;
      if (i == 0 && count > 1) low = std::max(0.0, angle - (high - angle));
      if (i + 1 == count && count > 1) high = std::min(90.0, angle + (angle - low));
      widths[i] = std::max(0.0, high - low);
      miller[i] = std::sin(Radians(angle)) * widths[i];
    }
  }
  std::vector<double> difn(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double theta = Radians(rings[i].Angle);
    difn[i] = std::max(0.0, std::sin(theta) * std::cos(theta) * widths[i]);
  }
  double millerSum = 0.0;
  double difnSum = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    millerSum += miller[i];
    difnSum += difn[i];
  }
  if (millerSum > 0.0) {
    for (double& w : miller) w /= millerSum;
    set.Miller = miller;
  } else {
    set.MillerWhy = "the ring weights sum to zero (no ring above 0°)";
  }
  if (difnSum > 0.0) {
    for (double& w : difn) w /= difnSum;
    set.Difn = difn;
  } else {
    set.DifnWhy = "the DIFN weights sum to zero (no ring strictly between 0 and 90°)";
  }
  return set;
}

// The records that the selection keeps, with the selection as text, or an
// error message.
struct Selection {
  std::vector<int> Slots;
  std::string Text;
  std::string Error;
};

Selection Select(const TMeasurementTable& table, int count, const AnalysisOptions& options) {
  Selection selection;
  std::vector<double> angles;
  for (int slot = 1; slot <= count; ++slot) angles.push_back(table[slot].Angle);
  std::sort(angles.begin(), angles.end());
  angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
  const int ringCount = static_cast<int>(angles.size());

  std::vector<int> dropped = options.DropRings;
  std::sort(dropped.begin(), dropped.end());
  dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
  for (int ring : dropped) {
    if (ring < 1 || ring > ringCount) {
      selection.Error = "there is no ring " + std::to_string(ring) + " to drop: the records have " +
                        std::to_string(ringCount) + (ringCount == 1 ? " ring" : " rings");
      return selection;
    }
  }
  std::vector<std::string> parts;
  if (options.MinAngle || options.MaxAngle) {
    const auto angle = [&](double value) {
      return FormatNumber(value, {NumberFormat::Style::General, 6, options.TextSeparator});
    };
    std::string range = "angles ";
    if (options.MinAngle && options.MaxAngle) {
      range += angle(*options.MinAngle) + " to " + angle(*options.MaxAngle) + "°";
    } else if (options.MinAngle) {
      range += "from " + angle(*options.MinAngle) + "°";
    } else {
      range += "up to " + angle(*options.MaxAngle) + "°";
    }
    parts.push_back(range);
  }
  if (!dropped.empty()) {
    parts.push_back((dropped.size() == 1 ? "ring " : "rings ") + JoinNumbers(dropped) + " dropped");
  }
  if (parts.empty()) {
    selection.Text = "all records";
  } else {
    selection.Text = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) selection.Text += ", " + parts[i];
  }

  for (int slot = 1; slot <= count; ++slot) {
    const double angle = table[slot].Angle;
    const auto position = std::lower_bound(angles.begin(), angles.end(), angle) - angles.begin();
    const int ring = static_cast<int>(position) + 1;
    if (std::binary_search(dropped.begin(), dropped.end(), ring)) continue;
    if (options.MinAngle && !(angle >= *options.MinAngle)) continue;
    if (options.MaxAngle && !(angle <= *options.MaxAngle)) continue;
    selection.Slots.push_back(slot);
  }
  if (selection.Slots.empty() && count > 0) {
    selection.Error = "the selection (" + selection.Text + ") leaves no records";
  }
  return selection;
}

// The Monte Carlo interval: every record with a σ above 0 (`sds`, checked
// by CheckThirdColumn) is drawn anew, the others are held fixed, and the
// exact inversion runs on each drawn table.
void DrawInterval(const TMeasurementTable& used, const std::vector<int>& usedSlots,
                  const std::vector<double>& sds, const AnalysisOptions& options, Figure<Interval>& figure,
                  bool& cancelled) {
  std::vector<int> drawn;  // slots of the used table
  for (int slot = 1; slot <= used.MeasurementCount; ++slot) {
    if (sds[static_cast<std::size_t>(slot - 1)] > 0.0) drawn.push_back(slot);
  }
  if (options.Draws <= 0) {
    Absent(figure, "switched off (0 draws)");
    return;
  }
  NormalDraws draws(options.RandomState);
  TMeasurementTable table = used;
  const auto n = static_cast<std::size_t>(options.Draws);
  std::vector<double> xs;
  std::vector<double> lais;
  std::vector<double> mlas;
  xs.reserve(n);
  lais.reserve(n);
  mlas.reserve(n);
  for (std::size_t d = 0; d < n; ++d) {
    if (options.Progress && !options.Progress->Continue(static_cast<int>(d), options.Draws)) {
      cancelled = true;
      Absent(figure, "cancelled");
      return;
    }
    for (int slot : drawn) {
      const double mean = used[slot].Transmittance;
      const double sd = sds[static_cast<std::size_t>(slot - 1)];
      int tries = 0;
      double t = 0.0;
      do {
        if (++tries > kDrawTries) {
          Absent(figure, "record " + std::to_string(usedSlots[static_cast<std::size_t>(slot - 1)]) +
                             ": T = " + Number(mean) + " with SD " + Number(sd) +
                             " falls within (0, 1] too rarely to draw (is the third column a standard "
                             "deviation of T?)");
          return;
        }
        t = draws.Normal(mean, sd);
      } while (!(t > 0.0 && t <= 1.0));
      table[slot].Transmittance = t;
    }
    TInversionOutcome outcome;
    try {
      outcome = InvertCanopy(table);
    } catch (const std::exception& e) {
      Absent(figure, std::string("a drawn table could not be inverted: ") + e.what());
      return;
    }
    if (!outcome.Result) {
      Absent(figure, "a drawn table could not be inverted: " + outcome.NoResultMessage);
      return;
    }
    xs.push_back(outcome.Result->X);
    lais.push_back(outcome.Result->LAI);
    mlas.push_back(outcome.Result->MLA);
  }
  Interval interval;
  interval.Draws = options.Draws;
  interval.RandomState = options.RandomState;
  interval.X = Bounds(xs);
  interval.LAI = Bounds(lais);
  interval.MLA = Bounds(mlas);
  Present(figure, interval);
}

// The records used in the form the fit statistics take.
std::vector<FitRecord> FitRecords(const TMeasurementTable& used, const std::vector<int>& usedSlots) {
  std::vector<FitRecord> records;
  for (int slot = 1; slot <= used.MeasurementCount; ++slot) {
    const TMeasurement& record = used[slot];
    records.push_back(
        {record.Angle, record.Transmittance, record.Extra, usedSlots[static_cast<std::size_t>(slot - 1)]});
  }
  return records;
}

// Whether the records determine X, with the caution and warning it calls for.
void AssessViews(const std::vector<FitRecord>& records, CanopyReport& report) {
  report.Views = AssessIdentifiability(records);
  if (report.Views.Caution.empty()) return;
  report.Cautions.push_back(report.Views.Caution);
  if (!report.XDetermined()) {
    report.XWhy = "not determined: one view angle";
    report.Warnings.push_back(report.Views.Caution);
  }
}

// K, the fitted T, the residual and the contact number of each record, at
// the returned X and LAI.
void FitRecordsAtTriple(const TMeasurementTable& used, const std::vector<int>& usedSlots,
                        const ExtendedArithmeticScope& scope, CanopyReport& report) {
  const TResultTriple& triple = *report.Triple;
  const KernelAtX kernel(triple.X, scope);
  for (int slot = 1; slot <= used.MeasurementCount; ++slot) {
    const TMeasurement& record = used[slot];
    RecordFit fit;
    fit.Slot = usedSlots[static_cast<std::size_t>(slot - 1)];
    fit.Angle = record.Angle;
    fit.T = record.Transmittance;
    fit.K = kernel(ViewTangent(record.Angle, scope));
    const double logT = std::log(record.Transmittance);
    fit.TFit = std::exp(-triple.LAI * fit.K);
    fit.Residual = logT + triple.LAI * fit.K;  // ln T - ln T̂, without forming ln 0
    fit.Contact = -logT * std::cos(Radians(record.Angle));
    report.Fit.push_back(fit);
  }
}

// LAI*, the RMSE and the SEs of the joint fit at the returned X.
void JointFigures(const std::vector<FitRecord>& records, CanopyReport& report) {
  const JointFit fit = FitAtX(records, report.Triple->X);
  report.DegreesOfFreedom = fit.DegreesOfFreedom;
  if (!report.XDetermined()) {
    for (Figure<double>* figure : {&report.LAIStar, &report.RmseLogT, &report.SeLAI, &report.SeX})
      Absent(*figure, fit.Why);
    return;
  }
  PresentIfFinite(report.LAIStar, fit.LAI, "the LAI at the returned X");
  const auto set = [&](Figure<double>& figure, const std::optional<double>& value, const char* what) {
    if (value) {
      PresentIfFinite(figure, *value, what);
    } else {
      Absent(figure, fit.Why);
    }
  };
  set(report.RmseLogT, fit.Rmse, "the RMSE");
  set(report.SeLAI, fit.SeLAI, "the SE of LAI");
  set(report.SeX, fit.SeX, "the SE of X");
}

void ExactMla(CanopyReport& report) {
  if (!report.XDetermined()) {
    Absent(report.MlaExact, report.XWhy);
    return;
  }
  if (const std::optional<double> mean = ExactMeanLeafAngle(report.Triple->X)) {
    PresentIfFinite(report.MlaExact, *mean, "the exact mean leaf angle");
  } else {
    Absent(report.MlaExact, "X is not a finite number above 0");
  }
}

// The records used grouped into rings of equal angle, in rising order.
std::vector<RingRecords> GroupRings(const TMeasurementTable& used) {
  const int n = used.MeasurementCount;
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i + 1;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return used[a].Angle < used[b].Angle; });
  std::vector<RingRecords> rings;
  for (int slot : order) {
    if (rings.empty() || rings.back().Angle != used[slot].Angle) rings.push_back({used[slot].Angle, {}});
    rings.back().Slots.push_back(slot);
  }
  return rings;
}

// The ring table; says whether some ring has 2 or more readings.
bool TabulateRings(const TMeasurementTable& used, const std::vector<RingRecords>& rings,
                   const RingWeightSet& weights, const std::vector<RingLimit>& limits, CanopyReport& report) {
  report.Weights = weights.Kind;
  bool someRepeated = false;
  for (std::size_t i = 0; i < rings.size(); ++i) {
    Ring ring;
    ring.Angle = rings[i].Angle;
    ring.Readings = static_cast<int>(rings[i].Slots.size());
    double sumT = 0.0;
    double sumLogT = 0.0;
    for (int slot : rings[i].Slots) {
      sumT += used[slot].Transmittance;
      sumLogT += std::log(used[slot].Transmittance);
    }
    ring.MeanT = sumT / ring.Readings;
    ring.MeanLogT = sumLogT / ring.Readings;
    // A record that is itself the mean of readings behind it (a photo's ring
    // of cells): those readings count.
    for (const RingLimit& limit : limits)
      if (limit.Angle == ring.Angle && limit.Readings > 0 && ring.Readings == 1) {
        ring.Readings = limit.Readings;
        ring.MeanLogT = limit.MeanLogT;
      }
    if (!weights.Miller.empty()) ring.Weight = weights.Miller[i];
    if (ring.Readings >= 2) {
      someRepeated = true;
      if (ring.MeanLogT != 0.0 && std::isfinite(ring.MeanT))
        ring.Omega = std::log(ring.MeanT) / ring.MeanLogT;
    }
    report.Rings.push_back(ring);
  }
  // Each record carries the weight of its ring.
  for (RecordFit& fit : report.Fit)
    for (const Ring& ring : report.Rings)
      if (ring.Angle == fit.Angle) fit.Weight = ring.Weight;
  return someRepeated;
}

// Why the ring figures cannot be formed (angles outside a hemisphere,
// transmittances above 1), or an empty text.
std::string RingFiguresWhy(const TMeasurementTable& used, const std::vector<int>& usedSlots,
                           const CanopyReport& report) {
  for (const Ring& ring : report.Rings) {
    if (!(ring.Angle >= 0.0 && ring.Angle <= 90.0))
      return "a ring lies outside 0 to 90° (" + Degrees(ring.Angle) + ")";
  }
  for (int slot = 1; slot <= used.MeasurementCount; ++slot) {
    if (used[slot].Transmittance > 1.0) {
      return "record " + std::to_string(usedSlots[static_cast<std::size_t>(slot - 1)]) +
             " has a transmittance above 1";
    }
  }
  return std::string();
}

void MillerAndClumping(const RingWeightSet& weights, bool someRepeated, CanopyReport& report) {
  if (weights.Miller.empty()) {
    Absent(report.MillerLAI, weights.MillerWhy);
    Absent(report.Omega, weights.MillerWhy);
    return;
  }
  double effective = 0.0;
  double lx = 0.0;
  for (std::size_t i = 0; i < report.Rings.size(); ++i) {
    const Ring& ring = report.Rings[i];
    const double cosine = std::cos(Radians(ring.Angle));
    effective += weights.Miller[i] * -std::log(ring.MeanT) * cosine;
    lx += weights.Miller[i] * -ring.MeanLogT * cosine;
  }
  effective *= 2.0;
  lx *= 2.0;
  PresentIfFinite(report.MillerLAI, effective, "Miller's LAI");
  if (!someRepeated) {
    Absent(report.Omega, "needs a ring with 2 or more readings");
  } else if (!(lx > 0.0) || !std::isfinite(lx) || !std::isfinite(effective)) {
    Absent(report.Omega, "the LAI from the mean of ln T per ring is not above 0");
  } else {
    Present(report.Omega, Clumping{effective / lx, effective, lx});
  }
}

void Difn(const RingWeightSet& weights, CanopyReport& report) {
  if (weights.Difn.empty()) {
    Absent(report.Difn, weights.DifnWhy);
    return;
  }
  double difn = 0.0;
  for (std::size_t i = 0; i < report.Rings.size(); ++i) difn += weights.Difn[i] * report.Rings[i].MeanT;
  PresentIfFinite(report.Difn, difn, "DIFN");
}

void LaiAt57(CanopyReport& report) {
  std::vector<RingMean> rings;
  for (const Ring& ring : report.Rings) rings.push_back({ring.Angle, ring.MeanT});
  HingeOutcome outcome = LaiAtHinge(rings);
  if (outcome.Value) {
    Present(report.LAI57, std::move(*outcome.Value));
  } else {
    Absent(report.LAI57, outcome.Why);
  }
}

// Miller's LAI, the clumping index, DIFN and the LAI at 57.5°.
void RingFigures(const TMeasurementTable& used, const std::vector<int>& usedSlots,
                 const AnalysisOptions& options, CanopyReport& report) {
  const std::vector<RingRecords> rings = GroupRings(used);
  const RingWeightSet weights = WeighRings(rings, options.EarlierWeights, options.RingLimits);
  const bool someRepeated = TabulateRings(used, rings, weights, options.RingLimits, report);
  const std::string why = RingFiguresWhy(used, usedSlots, report);
  if (!why.empty()) {
    for (Ring& ring : report.Rings) ring.Omega.reset();
    Absent(report.MillerLAI, why);
    Absent(report.Omega, why);
    Absent(report.Difn, why);
    Absent(report.LAI57, why);
    return;
  }
  MillerAndClumping(weights, someRepeated, report);
  Difn(weights, report);
  LaiAt57(report);
}

// The weighted fit and its χ² test, when every record has a usable σ.
void WeightedFigures(const std::vector<FitRecord>& records, const ThirdColumnCheck& check,
                     CanopyReport& report) {
  if (!check.Why.empty()) {
    Absent(report.Weighted, check.Why);
    return;
  }
  if (!check.EveryRecordHasSD) {
    Absent(report.Weighted, "needs an SD above 0 for every record (third column)");
    return;
  }
  const WeightedOutcome outcome = FitWeighted(records, check.DrawSDs);
  if (!outcome.Fit) {
    Absent(report.Weighted, outcome.Why);
    return;
  }
  if (outcome.Fit->LackOfFit) report.Cautions.push_back(kLackOfFitCaution);
  Present(report.Weighted, *outcome.Fit);
}

// The third column: its check, the weighted fit and the interval.
void ThirdColumnFigures(const TMeasurementTable& used, const std::vector<int>& usedSlots,
                        const std::vector<FitRecord>& records, const AnalysisOptions& options,
                        CanopyReport& report) {
  report.ThirdColumn = options.ThirdColumn;
  const ThirdColumnCheck check = CheckThirdColumn(records, options.ThirdColumn);
  report.ThirdColumnNote = check.Note;
  // A file without a third column holds zeros there: no caution for it.
  const bool given =
      std::any_of(records.begin(), records.end(), [](const FitRecord& r) { return r.SD != 0.0; });
  if (!check.Why.empty() && given) {
    report.Cautions.push_back(check.Why);
    report.Warnings.push_back(check.Why);
  }
  WeightedFigures(records, check, report);
  if (!check.Why.empty()) {
    Absent(report.Uncertainty, check.Why);
    return;
  }
  DrawInterval(used, usedSlots, check.DrawSDs, options, report.Uncertainty, report.Cancelled);
}

// Everything after a successful exact inversion, one figure at a time.
void AnalyseFit(const TMeasurementTable& used, const std::vector<int>& usedSlots,
                const AnalysisOptions& options, const ExtendedArithmeticScope& scope, CanopyReport& report) {
  const std::vector<FitRecord> records = FitRecords(used, usedSlots);
  AssessViews(records, report);
  FitRecordsAtTriple(used, usedSlots, scope, report);
  JointFigures(records, report);
  ExactMla(report);
  RingFigures(used, usedSlots, options, report);
  ThirdColumnFigures(used, usedSlots, records, options, report);
}

// Ends the analysis with `message`: no triple and no figure, each figure's
// reason the error.
void Fail(CanopyReport& report, const std::string& message, CanopyReport::Failure kind) {
  report.Error = message;
  report.FailureKind = kind;
  report.Triple.reset();
  report.XAtBound = false;
  report.Rings.clear();
  report.Fit.clear();
  report.Cautions.clear();
  report.Warnings.clear();
  report.XWhy.clear();
  for (Figure<double>* figure :
       {&report.LAIStar, &report.RmseLogT, &report.SeLAI, &report.SeX, &report.MlaExact})
    Absent(*figure, "no result");
  Absent(report.Weighted, "no result");
  Absent(report.MillerLAI, "no result");
  Absent(report.Difn, "no result");
  Absent(report.LAI57, "no result");
  Absent(report.Omega, "no result");
  Absent(report.Uncertainty, "no result");
}

}  // namespace

const char* RingWeightsName(RingWeights weights) {
  switch (weights) {
    case RingWeights::Current:
      return "current";
    case RingWeights::Earlier:
      return "earlier";
    case RingWeights::Angles:
      return "angles";
    case RingWeights::Limits:
      return "limits";
  }
  return "angles";
}

CanopyReport AnalyseCanopy(const TMeasurementTable& table, const AnalysisOptions& options) {
  ExtendedArithmeticScope scope;
  CanopyReport report;
  const int count = std::clamp(table.MeasurementCount, 0, TMeasurementTable::kSlots);
  report.RecordsRead = count;
  try {
    if (table.MeasurementCount > TMeasurementTable::kSlots) {
      Fail(report, "the record count is beyond the table's 100 slots", CanopyReport::Failure::Other);
      return report;
    }
    for (int slot = 1; slot <= count; ++slot) {
      if (std::isnan(table[slot].Angle)) throw InvalidOperationError();
    }
    const Selection selection = Select(table, count, options);
    report.Selection = selection.Text;
    if (!selection.Error.empty()) {
      Fail(report, selection.Error, CanopyReport::Failure::Selection);
      return report;
    }
    report.UsedSlots = selection.Slots;

    TMeasurementTable used;
    int slot = 0;
    for (int original : selection.Slots) used[++slot] = table[original];
    used.MeasurementCount = slot;

    const TInversionOutcome outcome = InvertCanopy(used);
    report.Passes = outcome.Passes;
    if (!outcome.Result) {
      Fail(report, outcome.NoResultMessage, CanopyReport::Failure::NoResult);
      return report;
    }
    report.Triple = outcome.Result;
    report.XAtBound = outcome.Bound != SearchBound::None;
    AnalyseFit(used, selection.Slots, options, scope, report);
  } catch (const FloatingPointError& e) {
    Fail(report, e.what(), CanopyReport::Failure::FloatingPoint);
  } catch (const std::exception& e) {
    Fail(report, e.what(), CanopyReport::Failure::Other);
  }
  return report;
}

const char* XDeterminationName(XDetermination determination) {
  switch (determination) {
    case XDetermination::NotDetermined:
      return "no";
    case XDetermination::Exact:
      return "exact";
    case XDetermination::Fitted:
      return "yes";
  }
  return "yes";
}

std::string ViewsWarning(const TMeasurementTable& table) {
  const int count = std::clamp(table.MeasurementCount, 0, TMeasurementTable::kSlots);
  if (count == 0) return std::string();
  {
    // Most tables show two views within their first records: one view that
    // differs from the first says there is nothing to warn of, without
    // sorting them all.
    const ExtendedArithmeticScope scope;
    const double first = std::fabs(ViewTangent(table[1].Angle, scope));
    for (int slot = 2; slot <= count && !std::isnan(first); ++slot) {
      if (table[slot].Angle == table[1].Angle) continue;
      const double view = std::fabs(ViewTangent(table[slot].Angle, scope));
      if (!std::isnan(view) && view != first) return std::string();
    }
  }
  std::vector<FitRecord> records;
  for (int slot = 1; slot <= count; ++slot)
    records.push_back({table[slot].Angle, table[slot].Transmittance, 0.0, slot});
  if (records.empty()) return std::string();
  const Identifiability views = AssessIdentifiability(records);
  return views.Determination == XDetermination::NotDetermined ? views.Caution : std::string();
}

bool SelectsRecords(const AnalysisOptions& options) {
  return options.MinAngle || options.MaxAngle || !options.DropRings.empty();
}

}  // namespace duroridu
