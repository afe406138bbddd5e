/*
 * Scans the rings once for the one nearest to kHinge within kReach and for the closest on either
 * side, then turns that choice into an LAI through Contact. A result goes out in Value with Why
 * left empty; a failure leaves Value empty and gives its reason in Why.
 */
#include "analysis/LaiAtHinge.h"

#include <cmath>

namespace duroridu {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHinge = 57.5;
constexpr double kReach = 1.0;  // degrees either side for a ring of its own

// A MeanT of 1 gives 0; a MeanT of 0 gives infinity, which the finite check in LaiAtHinge turns
// into a reason.
double Contact(const RingMean& ring) {
  return -std::log(ring.MeanT) * std::cos(ring.Angle * kPi / 180.0);
}

}  // namespace

const char* HingeMethodName(HingeMethod method) {
  return method == HingeMethod::Interpolated ? "interpolated" : "ring";
}

HingeOutcome LaiAtHinge(const std::vector<RingMean>& rings) {
  HingeOutcome outcome;
  const RingMean* nearest = nullptr;
  const RingMean* below = nullptr;
  const RingMean* above = nullptr;
  for (const RingMean& ring : rings) {
    const double distance = std::fabs(ring.Angle - kHinge);
    if (distance <= kReach &&
        (nearest == nullptr || distance < std::fabs(nearest->Angle - kHinge) ||
         (distance == std::fabs(nearest->Angle - kHinge) && ring.Angle < nearest->Angle))) {
      nearest = &ring;
    }
    // Both tests are strict, so the two angles always differ and the division below cannot be by
    // zero.
    if (ring.Angle < kHinge && (below == nullptr || ring.Angle > below->Angle)) below = &ring;
    if (ring.Angle > kHinge && (above == nullptr || ring.Angle < above->Angle)) above = &ring;
  }
  HingeLAI value;
  if (nearest != nullptr) {
    value.Method = HingeMethod::Ring;
    value.Angles = {nearest->Angle};
    value.LAI = 2.0 * Contact(*nearest);
  } else if (below != nullptr && above != nullptr) {
    value.Method = HingeMethod::Interpolated;
    value.Angles = {below->Angle, above->Angle};
    const double c1 = Contact(*below);
    const double c2 = Contact(*above);
    // With rings at 53 and 68 degrees the weight is 4.5 / 15 = 0.3, so c is c1 + 0.3 (c2 - c1).
    value.LAI = 2.0 * (c1 + (kHinge - below->Angle) / (above->Angle - below->Angle) * (c2 - c1));
  } else {
    outcome.Why = std::string("no ring within 1° of 57.5° and none ") +
                  (below == nullptr ? "below" : "above") + " it to interpolate from";
    return outcome;
  }
  if (!std::isfinite(value.LAI)) {
    outcome.Why = "the LAI at 57.5° is beyond the range of a double";
    return outcome;
  }
  outcome.Value = value;
  return outcome;
}

}  // namespace duroridu
