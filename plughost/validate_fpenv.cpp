// The floating-point environment a module call must leave as it found it.
#include <cfenv>
#include <cstdio>

#include "plughost/validate_sweep.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace plughost::sweep {

FpEnv ReadFpEnv() {
  FpEnv e;
#if defined(__x86_64__) || defined(__i386__)
  e.mxcsr = _mm_getcsr();
  __asm__ volatile("fnstcw %0" : "=m"(e.x87));
#endif
  e.round = std::fegetround();
  return e;
}

void WriteFpEnv(const FpEnv& e) {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(e.mxcsr);
  uint16_t cw = e.x87;
  __asm__ volatile("fldcw %0" : : "m"(cw));
#endif
  std::fesetround(e.round);
}

bool SameFpEnv(const FpEnv& a, const FpEnv& b) {
  return (a.mxcsr & ~0x3Fu) == (b.mxcsr & ~0x3Fu) && (a.x87 & 0x1F3F) == (b.x87 & 0x1F3F) &&
         a.round == b.round;
}

std::string DescribeFpChange(const FpEnv& was, const FpEnv& now) {
  char text[160];
  std::snprintf(text, sizeof text, "MXCSR 0x%04X -> 0x%04X, x87 control word 0x%04X -> 0x%04X",
                static_cast<unsigned>(was.mxcsr & ~0x3Fu), static_cast<unsigned>(now.mxcsr & ~0x3Fu),
                static_cast<unsigned>(was.x87 & 0x1F3F), static_cast<unsigned>(now.x87 & 0x1F3F));
  return text;
}

}  // namespace plughost::sweep
