#include "analysis/LeafAngleMean.h"

#include <cmath>

namespace duroridu {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTolerance = 1e-12;
constexpr int kMaxDepth = 50;

// The density without its constant, and θ times it.
struct Pair {
  double Weight = 0.0;
  double Moment = 0.0;
};

Pair Density(double theta, double x2) {
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  const double q = c * c + x2 * s * s;
  const double g = s / (q * q);
  return {g, theta * g};
}

Pair Simpson(double a, double b, const Pair& fa, const Pair& fm, const Pair& fb) {
  const double h = (b - a) / 6.0;
  return {h * (fa.Weight + 4.0 * fm.Weight + fb.Weight), h * (fa.Moment + 4.0 * fm.Moment + fb.Moment)};
}

// Adaptive Simpson on both integrals at once, refined until both agree with
// their halves to the tolerance (Richardson's correction added).
Pair Adapt(double a, double b, const Pair& fa, const Pair& fm, const Pair& fb, const Pair& whole, double x2,
           const Pair& scale, int depth) {
  const double m = (a + b) / 2.0;
  const Pair fl = Density((a + m) / 2.0, x2);
  const Pair fr = Density((m + b) / 2.0, x2);
  const Pair left = Simpson(a, m, fa, fl, fm);
  const Pair right = Simpson(m, b, fm, fr, fb);
  const double dw = left.Weight + right.Weight - whole.Weight;
  const double dm = left.Moment + right.Moment - whole.Moment;
  if (depth >= kMaxDepth || (std::fabs(dw) <= 15.0 * kTolerance * scale.Weight &&
                             std::fabs(dm) <= 15.0 * kTolerance * scale.Moment)) {
    return {left.Weight + right.Weight + dw / 15.0, left.Moment + right.Moment + dm / 15.0};
  }
  const Pair l = Adapt(a, m, fa, fl, fm, left, x2, scale, depth + 1);
  const Pair r = Adapt(m, b, fm, fr, fb, right, x2, scale, depth + 1);
  return {l.Weight + r.Weight, l.Moment + r.Moment};
}

}  // namespace

std::optional<double> ExactMeanLeafAngle(double X) {
  if (!(X > 0.0) || !std::isfinite(X)) return std::nullopt;
  const double x2 = X * X;
  // Both integrals over 0 … π/2, split in 16 panels so that the peak of a
  // steep density (near 0 for large X, near π/2 for small X) is seen.
  constexpr int kPanels = 16;
  const double width = kPi / 2.0 / kPanels;
  Pair coarse;
  for (int i = 0; i < kPanels; ++i) {
    const double a = i * width;
    const double b = a + width;
    const Pair part = Simpson(a, b, Density(a, x2), Density((a + b) / 2.0, x2), Density(b, x2));
    coarse.Weight += std::fabs(part.Weight);
    coarse.Moment += std::fabs(part.Moment);
  }
  Pair total;
  for (int i = 0; i < kPanels; ++i) {
    const double a = i * width;
    const double b = a + width;
    const Pair fa = Density(a, x2);
    const Pair fm = Density((a + b) / 2.0, x2);
    const Pair fb = Density(b, x2);
    const Pair part = Adapt(a, b, fa, fm, fb, Simpson(a, b, fa, fm, fb), x2, coarse, 0);
    total.Weight += part.Weight;
    total.Moment += part.Moment;
  }
  const double mean = total.Moment / total.Weight * 180.0 / kPi;
  if (!std::isfinite(mean)) return std::nullopt;
  return mean;
}

}  // namespace duroridu
