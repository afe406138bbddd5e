#include "model/CanopyInversion.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "model/LeafProjection.h"
#include "util/ExtendedArithmetic.h"
#include "util/FloatingPoint.h"

namespace duroridu {

namespace {

constexpr double kLowerStart = 0.1;
constexpr double kUpperStart = 10.0;
constexpr double kXStart = 1.0;     // the spherical distribution, not the midpoint
constexpr double kStep = 0.1;       // forward difference in X, a double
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

// What every pass reads: per record (record i in element i-1) the view
// tangent and ln T. They live on the stack for one run only.
struct Records {
  int count = 0;
  std::array<double, TMeasurementTable::kSlots> tangents{};
  std::array<double, TMeasurementTable::kSlots> logarithms{};
};

// Records are prepared in order and, within a record, the tangent before
// the logarithm, so the first failing record decides the error.
Records PrepareRecords(const TMeasurementTable& table, const ExtendedArithmeticScope& scope) {
  Records records;
  records.count = table.MeasurementCount;
  for (int i = 1; i <= records.count; ++i) {
    const TMeasurement& record = table[i];
    const auto slot = static_cast<std::size_t>(i - 1);
    records.tangents[slot] = ViewTangent(record.Angle, scope);
    records.logarithms[slot] = TransmittanceLogarithm(record.Transmittance);
  }
  return records;
}

// The four sums of one pass at X, with D = K(X + 0.1) - K(X).
struct Sums {
  double KL = 0.0;
  double K2 = 0.0;
  double KD = 0.0;
  double DL = 0.0;
};

Sums SumsAt(double x, const Records& records, const ExtendedArithmeticScope& scope) {
  const double x2 = RoundToDouble(static_cast<Extended>(x) + static_cast<Extended>(kStep));
  const KernelAtX kernel(x, scope);
  const KernelAtX kernel2(x2, scope);
  Sums sums;
  for (int i = 0; i < records.count; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    const double t = records.tangents[slot];
    const Extended l = records.logarithms[slot];
    // View tangents keep K finite and within the double range, so K needs
    // neither check; nor does D, a difference of two such values.
    const double k = static_cast<double>(kernel.Unrounded(t));
    const double d = static_cast<double>(static_cast<Extended>(static_cast<double>(kernel2.Unrounded(t))) -
                                         static_cast<Extended>(k));
    const Extended ke = k;
    const Extended de = d;
    // Each sum is rounded to double after every addition. Its overflow
    // check waits for the end of the pass: a sum that overflowed stays
    // infinite (every term is finite), and nothing reads it before then.
    sums.KL = static_cast<double>(static_cast<Extended>(sums.KL) + ke * l);
    sums.K2 = static_cast<double>(static_cast<Extended>(sums.K2) + ke * ke);
    sums.KD = static_cast<double>(static_cast<Extended>(sums.KD) + ke * de);
    sums.DL = static_cast<double>(static_cast<Extended>(sums.DL) + de * l);
  }
  if (!std::isfinite(sums.KL) || !std::isfinite(sums.K2) || !std::isfinite(sums.KD) ||
      !std::isfinite(sums.DL)) {
    throw OverflowError();
  }
  return sums;
}

// The sign of the derivative of the squared residual in X: at or above zero
// the root lies below X.
double Criterion(const Sums& sums) {
  return RoundToDouble(static_cast<Extended>(sums.K2) * static_cast<Extended>(sums.DL) -
                       static_cast<Extended>(sums.KL) * static_cast<Extended>(sums.KD));
}

// Where the search ends: the final X and the sums of the last X evaluated.
struct SearchEnd {
  double x = kXStart;
  Sums sums;
  int passes = 0;
  SearchBound bound = SearchBound::None;
};

SearchEnd Bisect(const Records& records, const ExtendedArithmeticScope& scope) {
  SearchEnd end;
  double lower = kLowerStart;
  double upper = kUpperStart;
  for (;;) {
    ++end.passes;
    end.sums = SumsAt(end.x, records, scope);
    if (Criterion(end.sums) >= 0.0) {
      upper = end.x;
    } else {
      lower = end.x;
    }
    end.x = RoundToDouble((static_cast<Extended>(upper) + static_cast<Extended>(lower)) / 2.0L);
    if (static_cast<Extended>(upper) - static_cast<Extended>(lower) < kWidth) {
      // An end that never moved: every pass pushed the search towards it.
      if (lower == kLowerStart) end.bound = SearchBound::Lower;
      if (upper == kUpperStart) end.bound = SearchBound::Upper;
      return end;
    }
  }
}

}  // namespace

TInversionOutcome InvertCanopy(const TMeasurementTable& table) {
  TInversionOutcome outcome;
  if (table.MeasurementCount == 0) {
    outcome.NoResultMessage = "Read Initial File first!!!";
    return outcome;
  }
  if (table.MeasurementCount > TMeasurementTable::kSlots) {
    throw std::out_of_range("measurement count out of range");
  }

  const ExtendedArithmeticScope scope;
  const Records records = PrepareRecords(table, scope);
  const SearchEnd end = Bisect(records, scope);
  outcome.Passes = end.passes;
  outcome.Bound = end.bound;

  if (end.sums.K2 == 0.0) {
    // Only reachable without records; the sum is then a zero, which is
    // written as the single digit 0 whatever its sign.
    outcome.NoResultMessage = "INTERNAL ERROR S2=0";
    return outcome;
  }

  TResultTriple triple;
  triple.X = end.x;
  // The sums belong to the last X evaluated, not to the final midpoint.
  triple.LAI = RoundToDouble(-static_cast<Extended>(end.sums.KL) / static_cast<Extended>(end.sums.K2));
  triple.MLA = MeanLeafAngle(end.x, scope);
  outcome.Result = triple;
  return outcome;
}

}  // namespace duroridu
