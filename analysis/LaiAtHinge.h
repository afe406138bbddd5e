// LAI from the view angle of 57.5° (1 radian), where the projection of leaves
// hardly depends on their inclination: G(57.5°) ≈ 0.5 for any leaf angle
// distribution (Warren Wilson 1963; Bonhomme & Chartier 1972), so
//   L₅₇ = 2·c(57.5°),  c(θ) = −ln T̄·cos θ the contact number of a ring.
// That holds at 57.5° itself. Away from it G depends on the leaf angles (at
// 53° it runs from 0.50 to 0.59 over X = 0.1 … 10), so:
//  - a ring within 1° of 57.5° is used as it stands (method `ring`; the
//    nearer ring, the smaller angle on a tie);
//  - otherwise c is interpolated linearly in θ between the nearest rings
//    below and above 57.5° (method `interpolated`, e.g. 53° and 68°):
//      c(57.5°) = c₁ + (57.5 − θ₁)/(θ₂ − θ₁)·(c₂ − c₁);
//  - with no ring within 1° and none on one side: absent, with the reason.
// Rings are the views of the records used, with T̄ the arithmetic mean of the
// ring's transmittances, angles in 0 … 90° and T̄ in (0, 1] (the caller
// leaves the figure out otherwise).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace duroridu {

struct RingMean {
  double Angle = 0.0;  // degrees
  double MeanT = 0.0;
};

enum class HingeMethod { Ring, Interpolated };

// "ring", "interpolated": the names of `lai_57.method`.
const char* HingeMethodName(HingeMethod method);

struct HingeLAI {
  double LAI = 0.0;
  HingeMethod Method = HingeMethod::Ring;
  std::vector<double> Angles;  // the ring used, or the two bracketing rings
};

struct HingeOutcome {
  std::optional<HingeLAI> Value;
  std::string Why;
};

HingeOutcome LaiAtHinge(const std::vector<RingMean>& rings);

}  // namespace duroridu
