// Correctly rounded powers of ten in the extended format. Repeated
// multiplication by ten would be off in the last bit for large exponents,
// which changes parsed and formatted numbers.
#pragma once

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

}  // namespace duroridu
