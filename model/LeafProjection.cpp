#include "model/LeafProjection.h"

#include <cmath>

namespace duroridu {

namespace {

// Degrees to radians uses eight decimals of pi, held as a double.
constexpr double kPi = 3.14159265;

// The tangent is formed only below 2^63 in magnitude.
constexpr double kTangentLimit = 9223372036854775808.0;  // 2^63

}  // namespace

double ViewTangent(double Angle, const ExtendedArithmeticScope& /*scope*/) {
  Extended r = static_cast<Extended>(Angle) * static_cast<Extended>(kPi);
  r = r / 180.0L;
  const double radians = RoundToDouble(r);
  // A NaN fails the comparison and is refused too.
  if (!(std::fabs(radians) < kTangentLimit)) throw InvalidOperationError();
  return RoundToDouble(tanl(static_cast<Extended>(radians)));
}

double ViewTangent(double Angle) {
  const ExtendedArithmeticScope scope;
  return ViewTangent(Angle, scope);
}

KernelAtX::KernelAtX(double X, const ExtendedArithmeticScope& /*scope*/) {
  const Extended x = static_cast<Extended>(X);
  xSquared_ = x * x;
  const Extended b = x + 1.182L;
  // The power needs a positive base; the logarithm of zero or of a negative
  // (or NaN) base is an error, as it would be for any logarithm.
  if (b == 0.0L) throw DivisionByZeroError();
  if (!(b > 0.0L)) throw InvalidOperationError();
  Extended p = -0.733L * logl(b);
  p = expl(p);
  Extended den = 1.774L * p;
  denominator_ = den + x;
}

void KernelAtX::ThrowInvalidOperation() {
  throw InvalidOperationError();
}

double ExtinctionCoefficient(double TanTheta, double X) {
  const ExtendedArithmeticScope scope;
  return KernelAtX(X, scope)(TanTheta);
}

double MeanLeafAngle(double X, const ExtendedArithmeticScope& /*scope*/) {
  if (std::isnan(X)) throw InvalidOperationError();
  const Extended a = -0.5L * static_cast<Extended>(X);
  const Extended e = expl(a);
  // Beyond the extended range (-0.5 X above about 11356).
  if (std::isinf(e)) throw OverflowError();
  Extended m = e * 0.9L;
  m = m + 0.1L;
  m = m * 90.0L;
  // Beyond the double range (X below about -1.41e3) fails here.
  return RoundToDouble(m);
}

double MeanLeafAngle(double X) {
  const ExtendedArithmeticScope scope;
  return MeanLeafAngle(X, scope);
}

}  // namespace duroridu
