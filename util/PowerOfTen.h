// Correctly rounded powers of ten in the extended format. Repeated
// multiplication by ten would be off in the last bit for large exponents,
// which changes parsed and formatted numbers.
#pragma once

#include <cfenv>
#include <fpu_control.h>

#include "util/FloatingPoint.h"

namespace duroridu {

// The extended value nearest to 10^n (ties to even), for n >= 0. Beyond the
// extended range (n > 4932) the result is +infinity. A negative n is a
// programming error and throws std::out_of_range.
// PowerOfTen(0) -> 1, PowerOfTen(3) -> 1000
Extended PowerOfTen(int n);

// Compares a finite, positive value with the exact 10^k (any k, negative
// included): -1 when value < 10^k, 0 when equal, +1 when value > 10^k.
// CompareWithPowerOfTen(1000, 3)    -> 0
// CompareWithPowerOfTen(0.1L, -1)   -> +1  (0.1L is a little above 1/10)
// CompareWithPowerOfTen(999.5L, 3)  -> -1
int CompareWithPowerOfTen(Extended value, int k);

// While alive, arithmetic runs the way the number conversions require: 64-bit
// significand, rounding to nearest, every exception masked. On leaving (also
// by an exception) the caller's floating-point environment comes back whole:
// control word, rounding, masks and the exception flags as they were, so any
// flag raised inside is forgotten.
class ExtendedArithmeticScope {
 public:
  ExtendedArithmeticScope() noexcept {
    _FPU_GETCW(saved_control_);
    feholdexcept(&saved_);
    fesetround(FE_TONEAREST);
    fpu_control_t control;
    _FPU_GETCW(control);
    control |= _FPU_EXTENDED;  // precision control bits: 64-bit significand
    _FPU_SETCW(control);
  }
  ~ExtendedArithmeticScope() {
    fesetenv(&saved_);
    _FPU_SETCW(saved_control_);
  }
  ExtendedArithmeticScope(const ExtendedArithmeticScope&) = delete;
  ExtendedArithmeticScope& operator=(const ExtendedArithmeticScope&) = delete;

 private:
  fenv_t saved_;
  fpu_control_t saved_control_;
};

}  // namespace duroridu
