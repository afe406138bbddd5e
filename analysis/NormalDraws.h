// Reproducible normal draws for the Monte Carlo interval of the canopy
// analysis.
//
// The bits come from std::mt19937_64, whose output the C++ standard fixes
// for every start state. The standard's distributions are not used: their output
// differs between standard libraries. Instead:
//  - a uniform in (0, 1) from the top 53 bits of one output u:
//      U = ((u >> 11) + 0.5) * 2^-53, never 0 and never 1;
//  - a standard normal by Marsaglia's polar method (Marsaglia & Bray 1964):
//      V1 = 2 U1 - 1, V2 = 2 U2 - 1, S = V1² + V2², redrawn until 0 < S < 1,
//      Z = V1 * sqrt(-2 ln S / S).
//    The method gives two normals, Z1 = V1·f and Z2 = V2·f with
//    f = sqrt(-2 ln S / S); they are handed out in that order.
// Every step is a double operation rounded to nearest; sqrt is exact by
// IEEE 754 and ln comes from the C library, so the draws are the same on
// every machine with the same C library (and, glibc's log being correctly
// rounded in practice, on others too).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

namespace duroridu {

class NormalDraws {
 public:
  explicit NormalDraws(std::uint64_t state) : bits_(state) {}

  // A uniform in the open interval (0, 1), a multiple of 2^-53 plus 2^-54.
  double Uniform() {
    const std::uint64_t top = bits_() >> 11;
    return (static_cast<double>(top) + 0.5) * 0x1p-53;
  }

  // A standard normal.
  double Standard() {
    if (hasSecond_) {
      hasSecond_ = false;
      return second_;
    }
    for (;;) {
      const double v1 = 2.0 * Uniform() - 1.0;
      const double v2 = 2.0 * Uniform() - 1.0;
      const double s = v1 * v1 + v2 * v2;
      if (s > 0.0 && s < 1.0) {
        const double f = std::sqrt(-2.0 * std::log(s) / s);
        second_ = v2 * f;
        hasSecond_ = true;
        return v1 * f;
      }
    }
  }

  // Normal(mean, sd).
  double Normal(double mean, double sd) { return mean + sd * Standard(); }

 private:
  std::mt19937_64 bits_;
  double second_ = 0.0;
  bool hasSecond_ = false;
};

}  // namespace duroridu
