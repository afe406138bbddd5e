// The leaf projection model of the ellipsoidal leaf angle distribution.
//
// Pure functions. All arithmetic between argument and result runs in 80-bit
// extended precision; each result is rounded to double once, at the end
// (`ViewTangent` also rounds its radian value to double before the tangent).
#pragma once

namespace duroridu {

// Tangent of a view zenith angle given in degrees:
//   R := Angle * 3.14159265 (the double nearest), R := R / 180, R rounded to
//   double, then tan(R) in extended precision, rounded to double.
// ViewTangent(0)  -> 0
// ViewTangent(45) -> just below 1 (by about 1.8e-9)
// ViewTangent(90) -> about 5.57e8 (finite: 3.14159265 lies below pi)
// Throws InvalidOperationError when |R| >= 2^63 (|Angle| >= about 5.28e20).
double ViewTangent(double Angle);

// Extinction coefficient K = sqrt(TanTheta^2 + X^2) / (X + 1.774 (X + 1.182)^-0.733),
// the power formed as exp(-0.733 * ln(X + 1.182)).
// ExtinctionCoefficient(0, 1) -> about 0.500
// ExtinctionCoefficient(1, 1) -> about 0.707
// Needs X + 1.182 > 0, which every caller guarantees.
double ExtinctionCoefficient(double TanTheta, double X);

// Mean leaf inclination angle in degrees: (exp(-0.5 X) * 0.9 + 0.1) * 90.
// MeanLeafAngle(0)   -> 90 exactly
// MeanLeafAngle(1)   -> about 58.1
// MeanLeafAngle(1e6) -> 9 exactly
// Throws OverflowError for X below about -1.41e3.
double MeanLeafAngle(double X);

}  // namespace duroridu
