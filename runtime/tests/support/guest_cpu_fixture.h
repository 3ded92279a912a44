// A zeroed guest context installed as the current one, with the host's MXCSR put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "cpu/cpu_context.h"

// Runs each test on a context that is zero except for r1, and puts the host's floating-point
// control state back at the end.
class MxcsrRestore {
 public:
  MxcsrRestore() : saved_(_mm_getcsr()) {}
  ~MxcsrRestore() {
    _mm_setcsr(saved_);
    QzrApplyHostNiMode((saved_ & kMxcsrFlushDenormals) != 0 ? kFpscrNi : 0);
  }
  MxcsrRestore(const MxcsrRestore&) = delete;
  MxcsrRestore& operator=(const MxcsrRestore&) = delete;

 private:
  uint32_t saved_;
};

inline CpuContext ZeroedGuestContext() {
  CpuContext ctx;
  std::memset(&ctx, 0, sizeof(ctx));
  ctx.r[1] = 0x80400000;
  return ctx;
}

class GuestCpuTest : public testing::Test {
 protected:
  // Declared first and so destroyed last: the scope ends while ctx_ still exists, and MXCSR is
  // restored after both are gone.
  MxcsrRestore mxcsr_;
  CpuContext ctx_ = ZeroedGuestContext();
  CpuContextScope scope_{&ctx_};
};

inline double FromBits(uint64_t bits) { return std::bit_cast<double>(bits); }
inline uint64_t ToBits(double value) { return std::bit_cast<uint64_t>(value); }
