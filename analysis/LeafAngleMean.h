// The exact mean leaf inclination of the ellipsoidal leaf angle distribution,
// shown beside the MLA of the triple.
//
// Campbell's (1990) density of leaf inclination θ_L (from the horizontal) for
// the ellipsoid with axis ratio X:
//   g(θ_L) = 2X³ sin θ_L / (Λ (cos²θ_L + X² sin²θ_L)²),
// Λ its normalising constant. The mean is
//   θ̄ = ∫ θ_L g dθ_L / ∫ g dθ_L   over 0 … π/2,
// formed by adaptive Simpson quadrature of both integrals (relative
// tolerance 1e-12), so Λ is not needed. X = 1 is the spherical distribution,
// θ̄ = 1 radian = 57.2958°; θ̄ tends to 90° as X → 0 and to 0° as X → ∞.
//
// The MLA of the triple, 90·(0.1 + 0.9·e^(−X/2)), is an approximation fitted
// to this mean (Campbell 1990; Norman & Campbell 1989): it is 58.1° at X = 1,
// off by up to 2.3° near X = 5, and never falls below 9°.
#pragma once

#include <optional>

namespace duroridu {

// θ̄ in degrees for X > 0 and finite; absent otherwise.
std::optional<double> ExactMeanLeafAngle(double X);

}  // namespace duroridu
