// The caller's floating-point state: the x87 precision and the rounding
// mode a caller of the core may have set, and the odd states the tests try.
#pragma once

#include <fenv.h>
#include <fpu_control.h>

namespace duroridu::test {

// Sets the x87 precision (_FPU_SINGLE, _FPU_DOUBLE, _FPU_EXTENDED) and the
// rounding mode with every exception flag clear; puts the state found back
// when it ends.
class CallerState {
 public:
  CallerState(fpu_control_t precision, int rounding) {
    fegetenv(&saved_);
    _FPU_GETCW(savedWord_);
    fesetround(rounding);
    _FPU_GETCW(word_);
    word_ = static_cast<fpu_control_t>((word_ & ~_FPU_EXTENDED) | precision);
    _FPU_SETCW(word_);
    feclearexcept(FE_ALL_EXCEPT);
  }
  ~CallerState() {
    fesetenv(&saved_);
    _FPU_SETCW(savedWord_);
  }
  CallerState(const CallerState&) = delete;
  CallerState& operator=(const CallerState&) = delete;

  // The control word set.
  fpu_control_t Word() const { return word_; }

 private:
  fenv_t saved_;
  fpu_control_t savedWord_;
  fpu_control_t word_;
};

// The x87 control word now.
inline fpu_control_t ControlWord() {
  fpu_control_t word;
  _FPU_GETCW(word);
  return word;
}

struct OddCaller {
  const char* name;
  fpu_control_t precision;
  int rounding;
};
inline constexpr OddCaller kOddCallers[] = {{"53-bit", _FPU_DOUBLE, FE_TONEAREST},
                                            {"24-bit", _FPU_SINGLE, FE_TONEAREST},
                                            {"toward zero", _FPU_EXTENDED, FE_TOWARDZERO},
                                            {"24-bit upward", _FPU_SINGLE, FE_UPWARD},
                                            {"53-bit upward", _FPU_DOUBLE, FE_UPWARD}};

}  // namespace duroridu::test
