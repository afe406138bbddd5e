/*
 * Fits ln T = -LAI·K(θ, X) to the records in double and judges how well they pin down X and LAI.
 * For a fixed X the best LAI has a closed form, so FitAtX only evaluates it at the X it is given,
 * while FitWeighted searches X alone and recomputes LAI at each trial. Both call
 * AssessIdentifiability before fitting, work on vectors parallel to the records, and end in
 * JointVariances for the standard errors. An ExtendedArithmeticScope has to exist before a tangent
 * or kernel is evaluated, so the public functions that need one open it themselves.
 */
#include "analysis/FitStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/LeafProjection.h"
#include "util/ExtendedArithmetic.h"

namespace duroridu {

namespace {

// The interval of the exact search.
constexpr double kLowerX = 0.1;
constexpr double kUpperX = 10.0;

// K and ∂K/∂X of every record at one X, from the model's kernel.
struct ModelAt {
  // Entry i of both vectors belongs to record i, and so to logT[i] and w[i].
  std::vector<double> K;
  std::vector<double> Slope;
};

// The three kernels are built once and shared by all tangents. The step is relative, so x must be
// above 0. At x = 10 the outer kernels sit at 9.999 and 10.001, slightly past the search interval.
ModelAt Evaluate(const std::vector<double>& tangents, double x, const ExtendedArithmeticScope& scope) {
  const double h = 1e-4 * x;
  const KernelAtX kernel(x, scope);
  const KernelAtX above(x + h, scope);
  const KernelAtX below(x - h, scope);
  ModelAt model;
  for (double t : tangents) {
    model.K.push_back(kernel(t));
    model.Slope.push_back((above(t) - below(t)) / (2.0 * h));
  }
  return model;
}

std::vector<double> Tangents(const std::vector<FitRecord>& records, const ExtendedArithmeticScope& scope) {
  std::vector<double> tangents;
  tangents.reserve(records.size());
  for (const FitRecord& record : records) tangents.push_back(ViewTangent(record.Angle, scope));
  return tangents;
}

// The least-squares LAI at fixed K with weights w: -ΣwKl / ΣwK².
double LeastSquaresLAI(const std::vector<double>& k, const std::vector<double>& logT,
                       const std::vector<double>& w) {
  // With K = 0.5 and 1.0, ln T = -1 and -2 and unit weights, kl = -2.5 and k2 = 1.25, which gives
  // LAI = 2.
  double kl = 0.0;
  double k2 = 0.0;
  for (std::size_t i = 0; i < k.size(); ++i) {
    kl += w[i] * k[i] * logT[i];
    k2 += w[i] * k[i] * k[i];
  }
  return -kl / k2;
}

double WeightedSquares(const std::vector<double>& k, const std::vector<double>& logT,
                       const std::vector<double>& w, double lai) {
  double sum = 0.0;
  for (std::size_t i = 0; i < k.size(); ++i) {
    // The model value is -lai·K, so subtracting it becomes a plus: ln T = -1, K = 0.4 and lai = 2
    // leave r = -0.2.
    const double r = logT[i] + lai * k[i];
    sum += w[i] * r * r;
  }
  return sum;
}

// The variances of LAI and X, scale·(JᵀWJ)⁻¹ with J's rows (-Kᵢ, -LAI·K'ᵢ);
// absent when JᵀWJ is singular to working precision.
struct Variances {
  double LAI = 0.0;
  double X = 0.0;
};

// Both columns of J are negative, so their signs cancel in the products and are left out here. The
// off-diagonal b carries the coupling of X and LAI, which widens both variances.
std::optional<Variances> JointVariances(const ModelAt& model, const std::vector<double>& w, double lai,
                                        double scale) {
  double a = 0.0;  // Σw K²
  double b = 0.0;  // Σw K·LAI·K'
  double c = 0.0;  // Σw (LAI·K')²
  for (std::size_t i = 0; i < model.K.size(); ++i) {
    const double jl = model.K[i];
    const double jx = lai * model.Slope[i];
    a += w[i] * jl * jl;
    b += w[i] * jl * jx;
    c += w[i] * jx * jx;
  }
  const double det = a * c - b * b;
  // Comparing det with a·c makes the test independent of the size of the weights. The negated form
  // also rejects a NaN. With every T = 1 the LAI is 0, so c and det are 0 and the variances are
  // absent.
  if (!(det > 1e-12 * a * c) || !std::isfinite(det)) return std::nullopt;
  Variances v{scale * c / det, scale * a / det};
  if (!std::isfinite(v.LAI) || !std::isfinite(v.X)) return std::nullopt;
  return v;
}

// Needs T above 0; ln 0 is minus infinity and would spoil every sum built on it.
std::vector<double> Logarithms(const std::vector<FitRecord>& records) {
  std::vector<double> logT;
  logT.reserve(records.size());
  for (const FitRecord& record : records) logT.push_back(std::log(record.T));
  return logT;
}

}  // namespace

std::string RecordName(const std::vector<FitRecord>& records, std::size_t index) {
  const int slot = records[index].Slot;
  return "record " + std::to_string(slot > 0 ? slot : static_cast<int>(index) + 1);
}

Identifiability AssessIdentifiability(const std::vector<FitRecord>& records) {
  const ExtendedArithmeticScope scope;
  std::vector<double> views;
  for (const FitRecord& record : records) views.push_back(std::fabs(ViewTangent(record.Angle, scope)));
  // std::unique drops only adjacent duplicates, hence the sort. Equality is exact: views that
  // differ by the smallest step count as two.
  std::sort(views.begin(), views.end());
  views.erase(std::unique(views.begin(), views.end()), views.end());
  Identifiability result;
  result.DistinctViews = static_cast<int>(views.size());
  // An empty set of records also lands here, with 0 views.
  if (result.DistinctViews < 2) {
    result.Determination = XDetermination::NotDetermined;
    result.Caution =
        "X is not determined: the records hold one view angle, which any X fits with its own LAI; "
        "X and MLA need 2 or more view angles";
  } else if (result.DistinctViews == 2) {
    result.Determination = XDetermination::Exact;
    result.Caution =
        "two view angles determine X and LAI exactly: the fit passes through both, so nothing is "
        "left to judge the model by";
  }
  return result;
}

JointFit FitAtX(const std::vector<FitRecord>& records, double X) {
  JointFit fit;
  const int n = static_cast<int>(records.size());
  // Set before the first return, so the count is reported even when nothing is fitted.
  fit.DegreesOfFreedom = std::max(0, n - 2);
  if (AssessIdentifiability(records).Determination == XDetermination::NotDetermined) {
    fit.Why = "X is not determined (one view angle)";
    return fit;
  }
  const ExtendedArithmeticScope scope;
  const ModelAt model = Evaluate(Tangents(records, scope), X, scope);
  const std::vector<double> logT = Logarithms(records);
  const std::vector<double> ones(records.size(), 1.0);
  fit.LAI = LeastSquaresLAI(model.K, logT, ones);
  // At least two records remain after the view check, so 0 means exactly two. The LAI is already
  // stored and stays valid. Records are counted here, not views.
  if (fit.DegreesOfFreedom == 0) {
    fit.Why = "the fit is exact: 2 records and 2 parameters leave no residual";
    return fit;
  }
  const double squares = WeightedSquares(model.K, logT, ones, fit.LAI);
  // The RMSE divides by n, the variance scale below by n - 2: five records with squares 0.03 give
  // an RMSE of 0.077 and s² = 0.01.
  fit.Rmse = std::sqrt(squares / n);
  const auto variances = JointVariances(model, ones, fit.LAI, squares / fit.DegreesOfFreedom);
  if (!variances) {
    fit.Why = "the fit cannot tell X from LAI (singular Jacobian)";
    return fit;
  }
  fit.SeLAI = std::sqrt(variances->LAI);
  fit.SeX = std::sqrt(variances->X);
  return fit;
}

double ChiSquareUpperTail(double x, double k) {
  if (!(k > 0.0) || !(x >= 0.0) || std::isinf(k)) return std::numeric_limits<double>::quiet_NaN();
  if (std::isinf(x)) return 0.0;
  const double a = k / 2.0;
  const double z = x / 2.0;
  if (z == 0.0) return 1.0;
  constexpr double kEps = 1e-16;
  constexpr int kMaxTerms = 100000;
  // Kept as a logarithm because z^a and Γ(a) overflow for large k, although their quotient may
  // not.
  const double logFront = -z + a * std::log(z) - std::lgamma(a);
  // For k = 2, x = 2, a and z are 1: the terms 1, 1/2, 1/6, … sum to e - 1, and the result is 1 -
  // (e - 1)/e = 0.368. Starting at 1/a turns the Γ(a) of logFront into Γ(a+1).
  if (z < a + 1.0) {
    // P(a, z) = e^-z z^a / Γ(a+1) · Σ zⁿ / ((a+1)…(a+n)); Q = 1 - P.
    double term = 1.0 / a;
    double sum = term;
    for (int n = 1; n < kMaxTerms; ++n) {
      term *= z / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * kEps) break;
    }
    return std::clamp(1.0 - sum * std::exp(logFront), 0.0, 1.0);
  }
  // Q(a, z) = e^-z z^a / Γ(a) · 1/(z+1-a- 1·(1-a)/(z+3-a- 2·(2-a)/(z+5-a- …))),
  // evaluated by the modified method of Lentz.
  constexpr double kTiny = 1e-300;
  double b = z + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  // For k = 2, x = 10, h starts at 1/5; the first an is 0, so delta is 1 and the loop ends. The
  // result is 5e^-5 / 5 = 0.0067.
  for (int i = 1; i < kMaxTerms; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    // A denominator of zero is nudged to a tiny value so that the next division stays finite.
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < kEps) break;
  }
  return std::clamp(std::exp(logFront) * h, 0.0, 1.0);
}

WeightedOutcome FitWeighted(const std::vector<FitRecord>& records, const std::vector<double>& sds) {
  WeightedOutcome outcome;
  if (sds.size() != records.size()) {
    outcome.Why = "the SDs do not match the records";
    return outcome;
  }
  if (AssessIdentifiability(records).Determination == XDetermination::NotDetermined) {
    outcome.Why = "X is not determined (one view angle)";
    return outcome;
  }
  std::vector<double> w;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Written negated so that a NaN fails too; an SD of 0 would give an infinite weight.
    if (!(sds[i] > 0.0) || !std::isfinite(sds[i])) {
      outcome.Why = RecordName(records, i) + " has no usable SD";
      return outcome;
    }
    // At σ = 0.05, T = 0.5 weighs 100 and T = 0.05 weighs 1.
    const double ratio = records[i].T / sds[i];
    w.push_back(ratio * ratio);
  }
  const ExtendedArithmeticScope scope;
  const std::vector<double> tangents = Tangents(records, scope);
  const std::vector<double> logT = Logarithms(records);
  // χ² at x with LAI already optimised out. It builds one kernel rather than calling Evaluate,
  // since the search needs no slopes.
  const auto profile = [&](double x) {
    const KernelAtX kernel(x, scope);
    std::vector<double> k;
    k.reserve(tangents.size());
    for (double t : tangents) k.push_back(kernel(t));
    return WeightedSquares(k, logT, w, LeastSquaresLAI(k, logT, w));
  };

  // A grid even in ln X, then golden-section search around its best point.
  constexpr int kGrid = 100;
  const double logLow = std::log(kLowerX);
  const double logStep = (std::log(kUpperX) - logLow) / (kGrid - 1);
  const auto gridX = [&](int i) {
    // The ends are returned as they stand, so rounding in exp cannot move them off the interval.
    // Neighbouring points differ by about 4.8 %.
    return i == 0 ? kLowerX : i == kGrid - 1 ? kUpperX : std::exp(logLow + logStep * i);
  };
  int best = 0;
  double bestValue = profile(gridX(0));
  for (int i = 1; i < kGrid; ++i) {
    const double value = profile(gridX(i));
    if (value < bestValue) {
      bestValue = value;
      best = i;
    }
  }
  // Golden-section search assumes a single minimum in its bracket; the grid picks the bracket, one
  // step either side of the best point, cut off at the ends.
  double lo = gridX(std::max(0, best - 1));
  double hi = gridX(std::min(kGrid - 1, best + 1));
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  double x1 = hi - ratio * (hi - lo);
  double x2 = lo + ratio * (hi - lo);
  double f1 = profile(x1);
  double f2 = profile(x2);
  // Each pass keeps 0.618 of the bracket and reuses one inner point, so it costs one new profile.
  while (hi - lo > 1e-10) {
    if (f1 <= f2) {
      // The old x1 must move to x2 before x1 is recomputed, or the reused value is lost.
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - ratio * (hi - lo);
      f1 = profile(x1);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + ratio * (hi - lo);
      f2 = profile(x2);
    }
  }
  WeightedFit fit;
  fit.X = (lo + hi) / 2.0;
  // The ends of the grid are candidates too: a minimum at an end stays there.
  for (double end : {kLowerX, kUpperX}) {
    if (profile(end) < profile(fit.X)) fit.X = end;
  }
  // The tolerance is wider than the search's 1e-10, so a minimum that stops just short of an end
  // still counts as at the bound.
  fit.XAtBound = fit.X - kLowerX < 1e-6 || kUpperX - fit.X < 1e-6;
  const ModelAt model = Evaluate(tangents, fit.X, scope);
  fit.LAI = LeastSquaresLAI(model.K, logT, w);
  fit.ChiSquare = WeightedSquares(model.K, logT, w, fit.LAI);
  fit.DegreesOfFreedom = std::max(0, static_cast<int>(records.size()) - 2);
  if (fit.DegreesOfFreedom > 0) {
    fit.PValue = ChiSquareUpperTail(fit.ChiSquare, fit.DegreesOfFreedom);
    // Four records with χ² = 10 have 2 degrees of freedom and p = 0.0067, a lack of fit.
    fit.LackOfFit = *fit.PValue < kLackOfFitLevel;
  } else {
    fit.Why = "the fit is exact: 2 records and 2 parameters leave no residual to test";
  }
  // Scale 1 because the weights already hold the stated variances; FitAtX has to estimate its
  // scale from the residuals.
  if (const auto variances = JointVariances(model, w, fit.LAI, 1.0)) {
    fit.SeLAI = std::sqrt(variances->LAI);
    fit.SeX = std::sqrt(variances->X);
  } else {
    // Keeps an earlier reason, so that Why can explain both a missing p-value and missing SEs.
    fit.Why = fit.Why.empty() ? "" : fit.Why + "; ";
    fit.Why += "the fit cannot tell X from LAI (singular Jacobian)";
  }
  // Squared weights can overflow, for instance at T/σ = 1e200; the whole fit is then withheld.
  if (!std::isfinite(fit.X) || !std::isfinite(fit.LAI) || !std::isfinite(fit.ChiSquare)) {
    outcome.Why = "the weighted fit is beyond the range of a double";
    return outcome;
  }
  outcome.Fit = fit;
  return outcome;
}

}  // namespace duroridu
