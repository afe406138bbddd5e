// Cover and absorbed light from the gap fractions of rings of zenith angle,
// for photos taken upward (the sky's gaps) and downward (the soil's):
//
// - Ring means: a ring's gap fraction P0 is the mean of its segments' gap
//   fractions, its standard error SE = s / sqrt(n) with s the standard
//   deviation across the n segments (n - 1 in the denominator; 0 for one
//   segment). P0(theta) is taken as constant over each ring [from, to].
// - fCover = 1 - P0 over the zenith angles 0..A (A = 10 degrees by
//   default): the rings' P0 weighted by the solid angle each shares with
//   0..A, sum w_r P0_r / sum w_r, w_r = cos(max(from, 0)) - cos(min(to, A))
//   (Weiss & Baret 2017, CAN-EYE V6.4.91 user manual, INRA; Brown et al.
//   2023, HemiPy, Methods Ecol. Evol.). No value when no ring reaches into
//   0..A.
// - FIPAR black-sky (the direct beam's instantaneous interception) =
//   1 - P0(theta_s) at the solar zenith theta_s (Weiss & Baret 2017, eq. of
//   the black-sky fAPAR; Nilson 1971): P0 interpolated linearly between the
//   rings' centre angles, the first and last ring's value from their outer
//   limits to their centres; no value for a sun outside the rings' range.
// - White-sky FAPAR (diffuse light from a uniform sky) = 1 - 2 integral of
//   P0(theta) cos theta sin theta dtheta over the hemisphere (Weiss & Baret
//   2017; Martinez et al. 2009): over the rings, sum v_r P0_r / sum v_r with
//   v_r = sin^2(to) - sin^2(from), i.e. the integral over the zenith range
//   the rings cover, normalised to it (the whole hemisphere when the rings
//   run from 0 to 90 degrees).
// Each figure is 1 - sum c_r P0_r with weights c_r of the rings, so its
// standard error is sqrt(sum c_r^2 SE_r^2) (rings independent) and its
// interval the estimate -+ 1.96 SE, clipped to 0..1: the normal 95% interval
// of a mean across segments.
#pragma once

#include <optional>
#include <vector>

namespace duroridu::light {

struct RingMean {
  double from = 0, to = 0;  // zenith limits, degrees
  double angle = 0;         // the centre, degrees
  double mean = 0;          // P0: the mean of the segments' gap fractions
  double se = 0;            // its standard error across the segments
};

// The ring means of cells given ring by ring (ring r, segment s at
// r * segments + s) for rings with `limits` {from, to} in degrees. A cell
// without a value (not finite: a photo's cell without a pixel) is left out
// of its ring's mean and SE; a ring without any is left out.
std::vector<RingMean> RingMeans(const std::vector<std::pair<double, double>>& limits,
                                const std::vector<double>& gaps, int segments);

// A figure with its standard error and 95% interval; empty when it has no
// value.
struct CoverFigure {
  std::optional<double> value, se, low, high;
};

struct CoverSettings {
  double fcoverAngle = 10;            // degrees, 0 < A <= 90
  std::optional<double> solarZenith;  // degrees, 0..90; no FIPAR without it
};

struct CoverResult {
  CoverFigure fcover, fipar, faparWhite;
  double fcoverAngle = 10;
  std::optional<double> solarZenith;
};

CoverResult ComputeCover(const std::vector<RingMean>& rings, const CoverSettings& settings);

}  // namespace duroridu::light
