#include "util/ExtendedArithmetic.h"

namespace duroridu {

void SetUpFloatingPoint() {
  std::fesetround(FE_TONEAREST);
  fpu_control_t word;
  _FPU_GETCW(word);
  word =
      static_cast<fpu_control_t>((word & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_EXTENDED | _FPU_RC_NEAREST);
  // All six exceptions stay masked: no hardware trap is ever taken.
  word = static_cast<fpu_control_t>(word | _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM |
                                    _FPU_MASK_UM | _FPU_MASK_PM);
  _FPU_SETCW(word);
  // SSE: every exception masked, subnormals kept (rounding set above).
  constexpr unsigned kMxcsrAllMasks = 0x1f80;
  _mm_setcsr((_mm_getcsr() | kMxcsrAllMasks) & ~(kMxcsrFlushToZero | kMxcsrDenormalsAreZero));
}

unsigned short FloatingPointControlWord() {
  fpu_control_t word;
  _FPU_GETCW(word);
  return static_cast<unsigned short>(word);
}

}  // namespace duroridu
