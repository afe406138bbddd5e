// How far the fit can be trusted: whether the records determine X at all,
// the standard errors of the joint fit in X and LAI, the fit weighted by the
// stated SDs, and a test of the residuals against those SDs.
//
// Every figure is computed in double after the exact inversion, from the
// records used and the returned X; the exact triple is never changed. K comes
// from the model's own kernel (KernelAtX of model/LeafProjection.h), the
// derivative of K in X from a central difference of it (step 1e-4·X, far
// below the 0.1 of the inversion's criterion and far above the rounding of K).
// A figure that cannot be formed is absent with its reason.
//
// Notation: n records, θᵢ the view angle, Tᵢ the transmittance, σᵢ the stated
// SD of Tᵢ (third column, see ThirdColumn.h), lᵢ = ln Tᵢ, Kᵢ = K(θᵢ, X),
// K'ᵢ = ∂K/∂X, rᵢ = lᵢ + LAI·Kᵢ the residual of ln T.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace duroridu {

// One record used by the fit: view angle (degrees), transmittance and the
// value of the third column (0 when the file has none). `Slot` is the
// record's slot in the table, the number that reasons name it by (0: its
// place among the records given, from 1).
struct FitRecord {
  double Angle = 0.0;
  double T = 0.0;
  double SD = 0.0;
  int Slot = 0;
};

// "record N", N the record's slot, or its place (from 1) without one.
std::string RecordName(const std::vector<FitRecord>& records, std::size_t index);

// Whether the records determine X. The model ln T = -LAI·K(θ, X) has two
// parameters, and K depends on θ only through tan²θ, so views are counted by
// |tan θ| (an angle and its negative are one view):
//  - one view: any X fits with its own LAI; X (and so MLA) is not
//    determined, and no fitted curve means anything;
//  - two views: X and LAI pass exactly through the two views' mean ln T
//    (when X inside [0.1, 10] reaches them); nothing is left to judge the
//    model by: the lack of fit cannot be tested;
//  - three or more: an ordinary fit.
enum class XDetermination { NotDetermined, Exact, Fitted };

struct Identifiability {
  int DistinctViews = 0;
  XDetermination Determination = XDetermination::Fitted;
  std::string Caution;  // empty for an ordinary fit
};

Identifiability AssessIdentifiability(const std::vector<FitRecord>& records);

// The joint least-squares fit at the returned X (Seber & Wild 1989, ch. 2;
// Bates & Watts 1988, ch. 2):
//  - LAI* = -ΣKᵢlᵢ / ΣKᵢ², the least-squares LAI of the returned X itself
//    (the triple's LAI belongs to the last X the bisection evaluated);
//  - RMSE = sqrt(Σrᵢ² / n) with LAI*;
//  - s² = Σrᵢ² / (n - 2); Jacobian J with rows (-Kᵢ, -LAI*·K'ᵢ) in (LAI, X);
//    Cov = s²·(JᵀJ)⁻¹, SE(LAI) = sqrt(Cov₁₁), SE(X) = sqrt(Cov₂₂).
// Unlike the SE of LAI at fixed X, SE(LAI) here carries the uncertainty of X.
// It assumes equal variance of ln T for every record; where the noise is in T
// (σ/T grows as T falls) the weighted fit below is the right one.
// Absent: everything when X is not determined; RMSE and the SEs when the fit
// is exact (n - 2 = 0 degrees of freedom); the SEs when JᵀJ is singular.
struct JointFit {
  double LAI = 0.0;  // LAI*
  int DegreesOfFreedom = 0;
  std::optional<double> Rmse;
  std::optional<double> SeLAI;
  std::optional<double> SeX;
  std::string Why;  // why Rmse or the SEs are absent
};

JointFit FitAtX(const std::vector<FitRecord>& records, double X);

// The χ² upper-tail probability P(χ²_k ≥ x) = Q(k/2, x/2), the regularized
// upper incomplete gamma function, by its series below a + 1 and its
// continued fraction above (Press et al. 2007, §6.2). For k > 0 and x >= 0;
// NaN otherwise.
double ChiSquareUpperTail(double x, double k);

// The maximum-likelihood fit of the same model when every record has a
// usable SD: the noise of ln T is σᵢ/Tᵢ (delta method), so each record
// weighs wᵢ = (Tᵢ/σᵢ)². For each X, LAI(X) = -ΣwᵢKᵢlᵢ / ΣwᵢKᵢ²; X minimises
//   χ²(X) = Σwᵢ(lᵢ + LAI(X)·Kᵢ)²
// over [0.1, 10], the interval of the exact search (a grid of 100 points even
// in ln X, then golden-section search to 1e-10 in X). With the SDs taken as
// known, Cov = (JᵀWJ)⁻¹ with J as above at the weighted X and LAI.
// Lack of fit: χ² at the minimum against χ² with n - 2 degrees of freedom
// (Bevington & Robinson 2003, ch. 11); p < 0.01 means the residuals exceed
// what the stated SDs explain ("the model does not fit within the stated
// SDs"), and no interval built on those SDs covers that lack of fit.
struct WeightedFit {
  double X = 0.0;
  double LAI = 0.0;
  bool XAtBound = false;  // the minimum lies at an end of [0.1, 10]
  std::optional<double> SeX;
  std::optional<double> SeLAI;
  double ChiSquare = 0.0;
  int DegreesOfFreedom = 0;
  std::optional<double> PValue;  // absent with 0 degrees of freedom
  bool LackOfFit = false;        // PValue < 0.01
  std::string Why;               // why an SE or the p-value is absent
};

// The lack-of-fit caution.
inline constexpr const char* kLackOfFitCaution = "the model does not fit within the stated SDs";
inline constexpr double kLackOfFitLevel = 0.01;

// `sds` are the σᵢ of the records, each above 0 and finite (ThirdColumn.h
// checks them); absent with the reason when X is not determined or an SD is
// unusable.
struct WeightedOutcome {
  std::optional<WeightedFit> Fit;
  std::string Why;
};

WeightedOutcome FitWeighted(const std::vector<FitRecord>& records, const std::vector<double>& sds);

}  // namespace duroridu
