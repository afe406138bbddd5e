#include "model/CanopyInversion.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "model/LeafProjection.h"
#include "util/FloatingPoint.h"

namespace duroridu {

namespace {

constexpr double kLowerStart = 0.1;
constexpr double kUpperStart = 10.0;
constexpr double kXStart = 1.0;  // the spherical distribution, not the midpoint
constexpr double kStep = 0.1;    // forward difference in X, a double
constexpr Extended kWidth = 0.01L;  // the search stops below this width

// ln T in extended precision, rounded to double. Zero (of either sign) is a
// division by zero, a negative or NaN transmittance an invalid operation.
double TransmittanceLogarithm(double transmittance) {
  if (transmittance == 0.0) throw DivisionByZeroError();
  if (!(transmittance > 0.0)) throw InvalidOperationError();
  // An infinite transmittance would give an infinite logarithm and poison
  // every sum; it is refused here, before any pass.
  if (std::isinf(transmittance)) throw InvalidOperationError();
  return RoundToDouble(logl(static_cast<Extended>(transmittance)));
}

}  // namespace

TInversionOutcome InvertCanopy(const TMeasurementTable& table) {
  TInversionOutcome outcome;
  const int n = table.MeasurementCount;
  if (n == 0) {
    outcome.NoResultMessage = "Read Initial File first!!!";
    return outcome;
  }
  if (n > TMeasurementTable::kSlots) throw std::out_of_range("measurement count out of range");

  // Work arrays, one slot per record (record i in element i-1). They live on
  // the stack for this run only.
  std::array<double, TMeasurementTable::kSlots> tangents{};
  std::array<double, TMeasurementTable::kSlots> logarithms{};
  for (int i = 1; i <= n; ++i) {
    const TMeasurement& record = table[i];
    const auto slot = static_cast<std::size_t>(i - 1);
    tangents[slot] = ViewTangent(record.Angle);  // the tangent first
    logarithms[slot] = TransmittanceLogarithm(record.Transmittance);
  }

  double lower = kLowerStart;
  double upper = kUpperStart;
  double x = kXStart;
  double sumKL = 0.0;
  double sumK2 = 0.0;
  int passes = 0;
  for (;;) {
    ++passes;
    sumKL = 0.0;
    sumK2 = 0.0;
    double sumKD = 0.0;
    double sumDL = 0.0;
    const double x2 = RoundToDouble(static_cast<Extended>(x) + static_cast<Extended>(kStep));
    for (int i = 0; i < n; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      const double t = tangents[slot];
      const Extended l = logarithms[slot];
      const double k = ExtinctionCoefficient(t, x);
      const double d =
          RoundToDouble(static_cast<Extended>(ExtinctionCoefficient(t, x2)) - static_cast<Extended>(k));
      const Extended ke = k;
      const Extended de = d;
      // Each sum is rounded to double after every addition. Its overflow
      // check waits for the end of the pass: a sum that overflowed stays
      // infinite (every term is finite), and nothing reads it before then.
      sumKL = static_cast<double>(static_cast<Extended>(sumKL) + ke * l);
      sumK2 = static_cast<double>(static_cast<Extended>(sumK2) + ke * ke);
      sumKD = static_cast<double>(static_cast<Extended>(sumKD) + ke * de);
      sumDL = static_cast<double>(static_cast<Extended>(sumDL) + de * l);
    }
    if (!std::isfinite(sumKL) || !std::isfinite(sumK2) || !std::isfinite(sumKD) ||
        !std::isfinite(sumDL)) {
      throw OverflowError();
    }
    const double f = RoundToDouble(static_cast<Extended>(sumK2) * static_cast<Extended>(sumDL) -
                                   static_cast<Extended>(sumKL) * static_cast<Extended>(sumKD));
    if (f >= 0.0) {
      upper = x;
    } else {
      lower = x;
    }
    x = RoundToDouble((static_cast<Extended>(upper) + static_cast<Extended>(lower)) / 2.0L);
    if (static_cast<Extended>(upper) - static_cast<Extended>(lower) < kWidth) break;
  }
  outcome.Passes = passes;

  if (sumK2 == 0.0) {
    // Only reachable without records; the sum is then a zero, which is
    // written as the single digit 0 whatever its sign.
    outcome.NoResultMessage = "INTERNAL ERROR S2=0";
    return outcome;
  }

  TResultTriple triple;
  triple.X = x;
  // The sums belong to the last X evaluated, not to the final midpoint.
  triple.LAI = RoundToDouble(-static_cast<Extended>(sumKL) / static_cast<Extended>(sumK2));
  triple.MLA = MeanLeafAngle(x);
  outcome.Result = triple;
  return outcome;
}

}  // namespace duroridu
