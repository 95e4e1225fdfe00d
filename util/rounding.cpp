// rounding.cpp - see rounding.h.  From 2^52 on every double is whole; below
// it, a double less its whole part is exact, and adding and taking away 2^52
// rounds to a whole number in the machine's rounding, halves to even.
#include "util/rounding.h"

#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr double kAllWhole = 0x1p52;

}  // namespace

long RoundHalfAway(double x) {
#ifdef __SSE2__
  // lround converts these as a cast does: the whole number, or the
  // machine's indefinite integer.
  if (!(std::fabs(x) < kAllWhole)) return static_cast<long>(_mm_cvttsd_si64(_mm_set_sd(x)));
  const long whole = static_cast<long>(x);
  const double rest = x - static_cast<double>(whole);
  return whole + (rest >= 0.5 ? 1 : rest <= -0.5 ? -1 : 0);
#else
  return std::lround(x);
#endif
}

double RoundHalfEven(double x) {
  if (!(std::fabs(x) < kAllWhole)) return x;
  return std::copysign((std::fabs(x) + kAllWhole) - kAllWhole, x);
}
