// The floating-point rules of the whole run, and the scope that makes every
// computing entry point of the core independent of its caller's settings.
//
// The rules: x87 64-bit significand, rounding to nearest (ties to even) on
// the x87 and SSE units, every exception masked (errors are found by looking
// at operands and results, never by hardware traps), and on the SSE unit
// subnormal operands and results kept as they are (no flush-to-zero, no
// denormals-are-zero: 4.9e-324 is not zero).
#pragma once

#include <fpu_control.h>
#include <xmmintrin.h>

#include <cfenv>

#include "util/FloatingPoint.h"

namespace duroridu {

// Sets the rules above for the calling thread, for the rest of the run.
// The window's and the command line tool's main() call it first.
void SetUpFloatingPoint();

// The x87 control word (for tests).
unsigned short FloatingPointControlWord();

// The SSE control and status register's flush-to-zero (FTZ) and
// denormals-are-zero (DAZ) bits. Some numeric libraries set them for the
// whole thread; with them a subnormal transmittance compares equal to zero.
constexpr unsigned kMxcsrFlushToZero = 0x8000;
constexpr unsigned kMxcsrDenormalsAreZero = 0x0040;

// While alive, arithmetic runs the way the number conversions require: 64-bit
// significand, rounding to nearest, every exception masked, subnormals kept
// on the SSE unit (FTZ and DAZ clear). On leaving (also by an exception) the
// caller's floating-point environment comes back whole: x87 control word,
// MXCSR (rounding, masks, FTZ, DAZ), and the exception flags as they were,
// so any flag raised inside is forgotten.
//
// Scopes nest (the reader's inside the pipeline's, the number formatting's
// inside the analysis's): when the arithmetic already runs by these rules
// and no x87 flag is raised, a scope only reads the control registers on
// entry and, on leaving, clears the x87 flags raised inside and puts back
// what changed; saving and loading the whole environment would cost more
// than a small computation in it.
class ExtendedArithmeticScope {
 public:
  ExtendedArithmeticScope() noexcept {
    _FPU_GETCW(saved_control_);
    saved_mxcsr_ = _mm_getcsr();
    ready_ = (saved_control_ & kControlRules) == kControlWanted &&
             (saved_mxcsr_ & kMxcsrRules) == kMxcsrWanted && (X87Status() & kX87Flags) == 0;
    if (ready_) return;
    feholdexcept(&saved_);
    fesetround(FE_TONEAREST);
    fpu_control_t control;
    _FPU_GETCW(control);
    control |= _FPU_EXTENDED;  // precision control bits: 64-bit significand
    _FPU_SETCW(control);
    _mm_setcsr(_mm_getcsr() & ~(kMxcsrFlushToZero | kMxcsrDenormalsAreZero));
  }
  ~ExtendedArithmeticScope() {
    if (ready_) {
      if ((X87Status() & kX87Flags) != 0) __asm__ __volatile__("fnclex");
      fpu_control_t control;
      _FPU_GETCW(control);
      if (control != saved_control_) _FPU_SETCW(saved_control_);
      if (_mm_getcsr() != saved_mxcsr_) _mm_setcsr(saved_mxcsr_);
      return;
    }
    fesetenv(&saved_);
    _FPU_SETCW(saved_control_);
    _mm_setcsr(saved_mxcsr_);
  }
  ExtendedArithmeticScope(const ExtendedArithmeticScope&) = delete;
  ExtendedArithmeticScope& operator=(const ExtendedArithmeticScope&) = delete;

 private:
  // The x87 control word's precision, rounding and exception-mask bits, and
  // their values under the rules: 64-bit significand, to nearest, all masked.
  static constexpr fpu_control_t kControlRules = 0x0300 | 0x0C00 | 0x003F;
  static constexpr fpu_control_t kControlWanted = _FPU_EXTENDED | _FPU_RC_NEAREST | 0x003F;
  // MXCSR's rounding, exception-mask, FTZ and DAZ bits, and their values
  // under the rules: to nearest, all masked, FTZ and DAZ clear.
  static constexpr unsigned kMxcsrRules = 0x6000 | 0x1F80 | kMxcsrFlushToZero | kMxcsrDenormalsAreZero;
  static constexpr unsigned kMxcsrWanted = 0x1F80;
  // The x87 status word's exception flags.
  static constexpr unsigned short kX87Flags = 0x003F;

  static unsigned short X87Status() noexcept {
    unsigned short status;
    __asm__ __volatile__("fnstsw %0" : "=am"(status));
    return status;
  }

  fenv_t saved_;
  fpu_control_t saved_control_;
  unsigned saved_mxcsr_;
  bool ready_;
};

}  // namespace duroridu
