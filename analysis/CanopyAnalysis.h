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

#include "input/Measurements.h"
#include "model/CanopyInversion.h"

namespace duroridu {

// Which ring weights Miller's LAI, the clumping index and DIFN use.
enum class RingWeights {
  Current,  // five standard rings: sin θ·Δθ with Δθ = 12.2, 12.2, 11.8, 13.2, 13.2°
  Earlier,  // five standard rings: the earlier manual's 0.034, 0.104, 0.160, 0.218, 0.494
  Angles,   // any other set of angles: sin θᵢ·Δθᵢ, Δθᵢ from the midpoints between angles
};

// "current", "earlier", "angles": the names used in JSON and by the CLI.
const char* RingWeightsName(RingWeights weights);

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
  // Monte Carlo draws for the interval; 0 switches it off.
  int Draws = 1000;
  std::uint64_t Seed = 1;
};

// A figure that may be absent; `Why` says why when it is.
template <typename T>
struct Figure {
  std::optional<T> Value;
  std::string Why;  // empty when Value is set
};

struct Lai57 {
  double LAI = 0.0;
  double Angle = 0.0;  // the angle of the ring used, degrees
};

struct Clumping {
  double Omega = 0.0;        // L_eff / L_LX
  double LAIEffective = 0.0; // Miller's LAI from ln of the mean T per ring
  double LAILX = 0.0;        // Miller's LAI from the mean of ln T per ring
};

struct Interval {
  int Draws = 0;
  std::uint64_t Seed = 0;
  std::array<double, 2> X{};    // 2.5 and 97.5 percentiles
  std::array<double, 2> LAI{};
  std::array<double, 2> MLA{};
};

// Records grouped by equal view angle, in rising angle order.
struct Ring {
  double Angle = 0.0;
  int Readings = 0;
  double MeanT = 0.0;
  double MeanLogT = 0.0;             // absent rings are not listed; see Why below
  double Weight = 0.0;               // Miller weight after masking, sums to 1
  std::optional<double> Omega;       // ln(mean T) / mean(ln T) when Readings >= 2
};

// One record used, at the returned X and LAI.
struct RecordFit {
  int Slot = 0;        // slot of the record in the table that was analysed
  double Angle = 0.0;
  double T = 0.0;
  double K = 0.0;        // K(θ, X)
  double TFit = 0.0;     // exp(-LAI·K)
  double Residual = 0.0; // ln T - ln T̂
  double Contact = 0.0;  // -ln T·cos θ
  double Weight = 0.0;   // the Miller weight of the record's ring
};

struct CanopyReport {
  // Null when the analysis has a result; otherwise the message (the
  // inversion's or the analysis's own) and every figure is absent.
  std::optional<std::string> Error;
  int RecordsRead = 0;              // records in the table
  std::vector<int> UsedSlots;       // slots the selection kept, in order
  std::string Selection;            // the selection in force, as text ("all records", ...)

  std::optional<TResultTriple> Triple;  // exactly InvertCanopy's on the used records
  int Passes = 0;
  bool XAtBound = false;

  Figure<double> RmseLogT;
  Figure<double> SeLAI;
  Figure<double> MillerLAI;
  RingWeights Weights = RingWeights::Current;
  Figure<double> Difn;
  Figure<Lai57> LAI57;
  Figure<Clumping> Omega;
  Figure<Interval> Uncertainty;

  std::vector<Ring> Rings;
  std::vector<RecordFit> Fit;
};

// Analyses slots 1..MeasurementCount of `table`. Never throws for data: an
// error of the inversion (no records, a floating-point error) becomes
// `Error`. Sets and restores the caller's floating-point state.
CanopyReport AnalyseCanopy(const TMeasurementTable& table, const AnalysisOptions& options = {});

}  // namespace duroridu
