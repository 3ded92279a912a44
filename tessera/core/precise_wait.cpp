// An absolute sleep to just before the target, then a short spin.
#include "tessera/core/precise_wait.h"

#include <immintrin.h>

#include "tessera/platform/precise_sleep.h"

namespace tessera {
namespace {
constexpr int64_t kSpinNanos = 400'000;
}  // namespace

int64_t wait_until_precise(int64_t targetNanos) {
  int64_t now = platform::steady_now_nanos();
  if (now >= targetNanos) return now;
  if (targetNanos - now > kSpinNanos) platform::sleep_until_steady(targetNanos - kSpinNanos);
  while ((now = platform::steady_now_nanos()) < targetNanos) _mm_pause();
  return now;
}
}  // namespace tessera
