// Correctly rounded powers of ten in the extended format. Repeated
// multiplication by ten would be off in the last bit for large exponents,
// which changes parsed and formatted numbers.
#pragma once

#include "util/FloatingPoint.h"

namespace duroridu {

// The extended value nearest to 10^n (ties to even), for n >= 0. Beyond the
// extended range (n > 4932) the result is +infinity.
// PowerOfTen(0) -> 1, PowerOfTen(3) -> 1000
Extended PowerOfTen(int n);

}  // namespace duroridu
