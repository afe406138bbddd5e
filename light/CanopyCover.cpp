#include "light/CanopyCover.h"

#include <algorithm>
#include <cmath>

namespace duroridu::light {

namespace {

constexpr double kRadians = 3.14159265358979323846 / 180;

// 1 - sum c_r P0_r with its SE and interval; the weights sum to 1.
CoverFigure Complement(const std::vector<RingMean>& rings, const std::vector<double>& weights) {
  double sum = 0, variance = 0;
  for (std::size_t r = 0; r < rings.size(); ++r) {
    sum += weights[r] * rings[r].mean;
    variance += weights[r] * weights[r] * rings[r].se * rings[r].se;
  }
  CoverFigure figure;
  figure.value = 1 - sum;
  figure.se = std::sqrt(variance);
  figure.low = std::clamp(*figure.value - 1.96 * *figure.se, 0.0, 1.0);
  figure.high = std::clamp(*figure.value + 1.96 * *figure.se, 0.0, 1.0);
  return figure;
}

// The weights normalised to sum 1; false when they sum to nothing.
bool Normalise(std::vector<double>& weights) {
  double total = 0;
  for (double w : weights) total += w;
  if (!(total > 0)) return false;
  for (double& w : weights) w /= total;
  return true;
}

}  // namespace

std::vector<RingMean> RingMeans(const std::vector<std::pair<double, double>>& limits,
                                const std::vector<double>& gaps, int segments) {
  std::vector<RingMean> rings;
  for (std::size_t r = 0; r < limits.size(); ++r) {
    RingMean ring;
    ring.from = limits[r].first;
    ring.to = limits[r].second;
    ring.angle = (ring.from + ring.to) / 2;
    double sum = 0;
    int n = 0;
    for (int s = 0; s < segments; ++s) {
      const double gap = gaps[r * segments + s];
      if (!std::isfinite(gap)) continue;
      sum += gap;
      ++n;
    }
    if (n == 0) continue;
    ring.mean = sum / n;
    double squares = 0;
    for (int s = 0; s < segments; ++s) {
      const double gap = gaps[r * segments + s];
      if (!std::isfinite(gap)) continue;
      const double d = gap - ring.mean;
      squares += d * d;
    }
    ring.se = n > 1 ? std::sqrt(squares / (n - 1) / n) : 0;
    rings.push_back(ring);
  }
  return rings;
}

CoverResult ComputeCover(const std::vector<RingMean>& rings, const CoverSettings& settings) {
  CoverResult result;
  result.fcoverAngle = settings.fcoverAngle;
  result.solarZenith = settings.solarZenith;
  if (rings.empty()) return result;

  std::vector<double> weights(rings.size(), 0.0);
  for (std::size_t r = 0; r < rings.size(); ++r) {
    const double from = std::max(rings[r].from, 0.0), to = std::min(rings[r].to, settings.fcoverAngle);
    if (to > from) weights[r] = std::cos(from * kRadians) - std::cos(to * kRadians);
  }
  if (Normalise(weights)) result.fcover = Complement(rings, weights);

  for (std::size_t r = 0; r < rings.size(); ++r) {
    const double s1 = std::sin(rings[r].from * kRadians), s2 = std::sin(rings[r].to * kRadians);
    weights[r] = s2 * s2 - s1 * s1;
  }
  if (Normalise(weights)) result.faparWhite = Complement(rings, weights);

  if (settings.solarZenith) {
    const double z = *settings.solarZenith;
    std::fill(weights.begin(), weights.end(), 0.0);
    const std::size_t last = rings.size() - 1;
    bool inside = true;
    if (z < rings.front().from || z > rings.back().to) {
      inside = false;
    } else if (z <= rings.front().angle) {
      weights.front() = 1;
    } else if (z >= rings.back().angle) {
      weights.back() = 1;
    } else {
      std::size_t r = 0;
      while (r + 1 < last && z > rings[r + 1].angle) ++r;
      const double t = (z - rings[r].angle) / (rings[r + 1].angle - rings[r].angle);
      weights[r] = 1 - t;
      weights[r + 1] = t;
    }
    if (inside) result.fipar = Complement(rings, weights);
  }
  return result;
}

}  // namespace duroridu::light
