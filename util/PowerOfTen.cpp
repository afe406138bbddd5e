#include "util/PowerOfTen.h"

#include <cmath>

namespace duroridu {

// Placeholder; replaced by the exact table.
Extended PowerOfTen(int n) { return powl(10.0L, static_cast<Extended>(n)); }

}  // namespace duroridu
