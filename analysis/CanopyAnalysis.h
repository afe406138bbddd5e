// The canopy analysis: the figures researchers compare with the exact
// triple, computed in double after the exact inversion.
//
// The triple (X, LAI, MLA) of a report is always the one `InvertCanopy`
// gives on the records the report used: the analysis never changes it.
// Every other figure is computed in double from the records and the triple;
// a figure that cannot be formed is absent, with a short reason, and never
// holds an infinity or a NaN.
//
// Formulas and references are given with each figure below and in the help
// topic "Canopy analysis".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/FitStatistics.h"
#include "analysis/LaiAtHinge.h"
#include "analysis/ThirdColumn.h"
#include "model/CanopyInversion.h"
#include "model/Measurements.h"

namespace duroridu {

// Which ring weights Miller's LAI, the clumping index and DIFN use.
enum class RingWeights {
  Current,  // five standard rings: sin θ·Δθ with Δθ = 12.2, 12.2, 11.8, 13.2, 13.2°
  Earlier,  // five standard rings: the earlier manual's 0.034, 0.104, 0.160, 0.218, 0.494
  Angles,   // any other set of angles: sin θᵢ·Δθᵢ, Δθᵢ from the midpoints between angles
  Limits,   // rings of known limits (a photo's): sin θᵢ·Δθᵢ, Δθᵢ = To − From of the ring
};

// "current", "earlier", "angles", "limits": the names used in JSON and by the CLI.
const char* RingWeightsName(RingWeights weights);

// Watches a long analysis: called between Monte Carlo draws (at least every
// 0.1 s of work on any file of 100 records) with the draws done and the draws
// asked for. Returning false stops the analysis: the interval is then absent
// with the reason "cancelled" and `CanopyReport::Cancelled` is set. Called on
// the analysing thread; an implementation that is read from another thread
// (a window's Cancel button, a signal flag) keeps its own state atomic.
class AnalysisProgress {
 public:
  virtual ~AnalysisProgress() = default;
  virtual bool Continue(int drawsDone, int drawsTotal) = 0;
};

// A ring whose limits are known exactly (a photo's ring), degrees.
struct RingLimit {
  double Angle = 0.0;  // the angle its records carry
  double From = 0.0;   // From = To: no width known (the ring's weight is not its width)
  double To = 0.0;
  // When the ring's one record is the mean of readings not in the table (a
  // photo's cells): their number and the mean of their ln T, which the
  // clumping index takes as a ring's readings; 0: none.
  int Readings = 0;
  double MeanLogT = 0.0;
};

struct AnalysisOptions {
  // Ring selection, applied before everything, the exact inversion included.
  // Keep only records whose angle lies within [MinAngle, MaxAngle] degrees.
  std::optional<double> MinAngle;
  std::optional<double> MaxAngle;
  // Rings to drop, by number: 1 is the ring of the smallest angle (numbered
  // over every record of the table, before the angle range applies).
  std::vector<int> DropRings;
  // Use the earlier manual's weights when the rings are the five standard
  // ones (otherwise the angle weights are used and the report says so).
  bool EarlierWeights = false;
  // The limits of the rings, when known (a photo's rings): when every ring
  // used has its angle here, each ring is weighed by its own width
  // To − From in place of the standard or the midpoint widths.
  std::vector<RingLimit> RingLimits;
  // Monte Carlo draws for the interval; 0 switches it off.
  int Draws = 1000;
  std::uint64_t RandomState = 1;
  // What the third column holds: the SD of one reading or the SE of the
  // record (ThirdColumn.h).
  SdKind ThirdColumn = SdKind::Sd;
  // Not owned; may be null.
  AnalysisProgress* Progress = nullptr;
  // The decimal symbol of the numbers in the selection text: '.' for files,
  // scripts and JSON; the window passes the user's own.
  char TextSeparator = '.';
};

// A figure that may be absent; `Why` says why when it is.
template <typename T>
struct Figure {
  std::optional<T> Value;
  std::string Why;  // empty when Value is set
};

struct Clumping {
  double Omega = 0.0;         // L_eff / L_LX
  double LAIEffective = 0.0;  // Miller's LAI from ln of the mean T per ring
  double LAILX = 0.0;         // Miller's LAI from the mean of ln T per ring
};

struct Interval {
  int Draws = 0;
  std::uint64_t RandomState = 0;
  std::array<double, 2> X{};  // 2.5 and 97.5 percentiles
  std::array<double, 2> LAI{};
  std::array<double, 2> MLA{};
};

// Records grouped by equal view angle, in rising angle order.
struct Ring {
  double Angle = 0.0;
  int Readings = 0;
  double MeanT = 0.0;
  double MeanLogT = 0.0;        // absent rings are not listed; see Why below
  double Weight = 0.0;          // Miller weight after masking, sums to 1
  std::optional<double> Omega;  // ln(mean T) / mean(ln T) when Readings >= 2
};

// One record used, at the returned X and LAI.
struct RecordFit {
  int Slot = 0;  // slot of the record in the table that was analysed
  double Angle = 0.0;
  double T = 0.0;
  double K = 0.0;         // K(θ, X)
  double TFit = 0.0;      // exp(-LAI·K)
  double Residual = 0.0;  // ln T - ln T̂
  double Contact = 0.0;   // -ln T·cos θ
  double Weight = 0.0;    // the Miller weight of the record's ring
};

// The figures (θ the view zenith angle, n the records used, T̄ᵢ the mean T
// of ring i, Wᵢ its Miller weight; every sum over the records or rings used):
//  - K(θ, X): the ellipsoidal extinction coefficient of the exact model
//    (Campbell 1986), T̂ = exp(-LAI·K), residual r = ln T - ln T̂, contact
//    number -ln T·cos θ (Welles & Norman 1991).
//  - Views: whether the records determine X (FitStatistics.h). With one
//    view X and MLA are not determined: the triple stays as the inversion
//    gives it, `XWhy` says why, the exact MLA, the SEs and the weighted fit
//    are absent, and the report draws no fitted curve. With two views the fit
//    is exact and the RMSE and SEs are absent.
//  - LAIStar, RmseLogT, SeLAI, SeX, DegreesOfFreedom: the joint least-squares
//    fit at the returned X with its own LAI (FitAtX of FitStatistics.h).
//  - MlaExact: the exact mean leaf angle of the ellipsoidal distribution at
//    the returned X (LeafAngleMean.h), beside the MLA of the triple.
//  - XAtBound: the inversion says its search ended at an end of [0.1, 10]
//    (TInversionOutcome::Bound; X is then 0.103515625 or 9.99560546875):
//    the search ran into the edge of its interval.
//  - MillerLAI = 2 ΣWᵢ·(-ln T̄ᵢ)·cos θᵢ (Miller 1967; Welles & Norman 1991).
//    Weights: the five standard rings (7, 23, 38, 53, 68° within ±1°) take
//    the current manual's 0.041, 0.131, 0.201, 0.290, 0.337 or the earlier
//    manual's 0.034, 0.104, 0.160, 0.218, 0.494; any other angles take
//    sin θᵢ·Δθᵢ, ring i spanning from the midpoint with its lower neighbour
//    to the midpoint with its upper one, the outer rings reaching as far
//    beyond their angle as towards their neighbour, within 0 to 90° (a ring
//    alone spans 0 to 90°). The weights of the rings used are always
//    normalised to sum 1 (the earlier manual's printed weights sum to 1.01).
//  - Difn = ΣW'ᵢ·T̄ᵢ, W'ᵢ ∝ sin θᵢ·cos θᵢ·Δθᵢ normalised to sum 1, Δθ the
//    standard widths 12.2, 12.2, 11.8, 13.2, 13.2° for the standard rings
//    (W' = 0.0655, 0.1949, 0.2542, 0.2818, 0.2036) and the widths above
//    otherwise (Welles & Norman 1991). Rings of known limits (a photo's,
//    AnalysisOptions::RingLimits) take Δθᵢ = To − From in both weights.
//  - LAI57: 2·(-ln T̄·cos θ) at 57.5°, from a ring within 1° of it or
//    interpolated between the rings on either side (LaiAtHinge.h).
//  - Weighted: the fit weighted by (T/σ)² when every record has a usable σ,
//    with the χ² test of its residuals (FitWeighted of FitStatistics.h); a
//    lack of fit becomes a caution.
//  - Omega (Lang & Xiang 1986): per ring Ωᵢ = ln T̄ᵢ / mean(ln Tᵢⱼ) with 2 or
//    more readings; canopy Ω = L_eff / L_LX, L_eff Miller's LAI from ln T̄ᵢ
//    and L_LX from mean(ln Tᵢⱼ), both with the Miller weights. Absent with
//    one reading per ring.
//  - Uncertainty: Monte Carlo (see NormalDraws.h for the generator). Each
//    draw replaces every record with a third value σ > 0 (an SD or an SE,
//    `AnalysisOptions::ThirdColumn`) by a draw from Normal(T, σ) truncated to (0, 1] by drawing again (at
//    most 100 tries, else the interval is absent with the reason), holds the others fixed and reruns the
//    exact inversion. Records are drawn in order within a draw. The third column is checked first
//    (ThirdColumn.h): values that cannot be SDs leave the interval out with the reason, also a warning. The
//    interval covers measurement noise only, not lack of fit. Bounds: the 2.5 and 97.5 percentiles by linear
//    interpolation between order statistics at rank (N - 1)·p (Hyndman & Fan 1996, rule 7).
// Ring figures (Miller, Ω, DIFN, LAI at 57.5°) are absent when a ring lies
// outside 0 to 90° or a transmittance exceeds 1.
struct CanopyReport {
  // Null when the analysis has a result; otherwise the message (the
  // inversion's or the analysis's own) and every figure is absent.
  std::optional<std::string> Error;
  int RecordsRead = 0;         // records in the table
  std::vector<int> UsedSlots;  // slots the selection kept, in order
  std::string Selection;       // the selection in force, as text ("all records", ...)

  std::optional<TResultTriple> Triple;  // exactly InvertCanopy's on the used records
  int Passes = 0;
  bool XAtBound = false;

  // Whether the records used determine X; `XWhy` is the reason X and MLA are
  // shown as not determined (empty when they are determined).
  Identifiability Views;
  std::string XWhy;
  // What the report shows prominently: one or two views, a third column that
  // cannot be SDs, lack of fit.
  std::vector<std::string> Cautions;
  // The cautions that are also warnings about the data (X not determined, an
  // implausible third column): the front ends list them with the reader's.
  std::vector<std::string> Warnings;

  Figure<double> LAIStar;
  Figure<double> RmseLogT;
  Figure<double> SeLAI;
  Figure<double> SeX;
  int DegreesOfFreedom = 0;
  Figure<double> MlaExact;
  Figure<double> MillerLAI;
  RingWeights Weights = RingWeights::Current;
  Figure<double> Difn;
  Figure<HingeLAI> LAI57;
  Figure<Clumping> Omega;
  Figure<Interval> Uncertainty;
  SdKind ThirdColumn = SdKind::Sd;
  std::string ThirdColumnNote;  // advice on the kind, empty when there is none
  Figure<WeightedFit> Weighted;

  std::vector<Ring> Rings;
  std::vector<RecordFit> Fit;

  // The progress watcher stopped the draws; the interval is absent.
  bool Cancelled = false;

  // What kind of failure `Error` is: the records selected none, the
  // inversion had no result, or the arithmetic failed.
  enum class Failure { None, Selection, NoResult, FloatingPoint, Other };
  Failure FailureKind = Failure::None;

  bool XDetermined() const { return Views.Determination != XDetermination::NotDetermined; }
};

// "yes", "exact" or "no": the names of `x_determined`.
const char* XDeterminationName(XDetermination determination);

// The warning that one view angle does not determine X, for `table`'s
// records, or an empty text (front ends that only invert give it too).
std::string ViewsWarning(const TMeasurementTable& table);

// Analyses slots 1..MeasurementCount of `table`. Never throws for data: an
// error of the inversion (no records, a floating-point error) becomes
// `Error`. Sets and restores the caller's floating-point state.
CanopyReport AnalyseCanopy(const TMeasurementTable& table, const AnalysisOptions& options = {});

// Whether `options` select records (an angle range or dropped rings).
bool SelectsRecords(const AnalysisOptions& options);

}  // namespace duroridu
