// The leaf projection model of the ellipsoidal leaf angle distribution.
//
// Pure functions. All arithmetic between argument and result runs in 80-bit
// extended precision; each result is rounded to double once, at the end
// (`ViewTangent` also rounds its radian value to double before the tangent).
//
// Each function comes twice. The plain form sets the arithmetic rules for
// its own duration (ExtendedArithmeticScope), so it gives the same bits
// whatever the caller's floating-point settings, and restores them. The form
// that takes a scope computes under the caller's scope, without the cost of
// saving and restoring the environment on every call: it is for loops inside
// one computing entry point.
#pragma once

#include "util/ExtendedArithmetic.h"
#include "util/FloatingPoint.h"

namespace duroridu {

// Tangent of a view zenith angle given in degrees:
//   R := Angle * 3.14159265 (the double nearest), R := R / 180, R rounded to
//   double, then tan(R) in extended precision, rounded to double.
// ViewTangent(0)  -> 0
// ViewTangent(45) -> just below 1 (by about 1.8e-9)
// ViewTangent(90) -> about 5.57e8 (finite: 3.14159265 lies below pi)
// Throws InvalidOperationError when |R| >= 2^63 (|Angle| >= about 5.28e20).
double ViewTangent(double Angle);
double ViewTangent(double Angle, const ExtendedArithmeticScope& scope);

// The extinction coefficient K at one X for any view:
//   K = sqrt(TanTheta^2 + X^2) / (X + 1.774 (X + 1.182)^-0.733),
// the power formed as exp(-0.733 * ln(X + 1.182)). The denominator depends
// on X alone and is formed once, when the kernel is made; each K then costs
// a square root and a division.
// Making it needs X + 1.182 > 0: zero throws DivisionByZeroError, a
// negative or NaN base InvalidOperationError. Made and used under `scope`.
class KernelAtX {
 public:
  KernelAtX(double X, const ExtendedArithmeticScope& scope);

  // K for the view with tangent TanTheta, rounded to double. Throws
  // InvalidOperationError when K is not finite (only infinite or NaN
  // arguments give that).
  double operator()(double TanTheta) const {
    const Extended k = Unrounded(TanTheta);
    if (!std::isfinite(k)) ThrowInvalidOperation();
    return RoundToDouble(k);
  }

  // K before its rounding to double, without the checks, for loops that
  // know them to hold: with a finite TanTheta and X >= 0 the denominator is
  // above 1.5, so K is finite and within the double range, and narrowing it
  // with a plain cast gives the bits of RoundToDouble.
  Extended Unrounded(double TanTheta) const {
    const Extended t = static_cast<Extended>(TanTheta);
    Extended num = t * t;
    num = num + xSquared_;
    num = sqrtl(num);
    return num / denominator_;
  }

 private:
  [[noreturn]] static void ThrowInvalidOperation();

  Extended xSquared_;  // X * X
  Extended denominator_;
};

// Extinction coefficient K = KernelAtX(X)(TanTheta).
// ExtinctionCoefficient(0, 1) -> about 0.500
// ExtinctionCoefficient(1, 1) -> about 0.707
double ExtinctionCoefficient(double TanTheta, double X);

// Mean leaf inclination angle in degrees: (exp(-0.5 X) * 0.9 + 0.1) * 90.
// MeanLeafAngle(0)   -> 90 exactly
// MeanLeafAngle(1)   -> about 58.1
// MeanLeafAngle(1e6) -> 9 exactly
// Throws OverflowError for X below about -1.41e3.
double MeanLeafAngle(double X);
double MeanLeafAngle(double X, const ExtendedArithmeticScope& scope);

}  // namespace duroridu
