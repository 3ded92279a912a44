// Current-context scopes and the mirroring of FPSCR.NI onto MXCSR.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <stdexcept>

#include "cpu/cpu_context.h"

namespace {
// Checks which context is current as scopes open and close, and that the NI bit of a context's
// FPSCR reaches the flush bits of the host's MXCSR and is undone afterwards. Tests that compare
// MXCSR declare an MxcsrRestore before any scope, so it is destroyed last and leaves the
// floating-point mode as it was found. The other tests work on the persistent context or, for
// fatal errors, in a child process.
class MxcsrRestore {
 public:
  MxcsrRestore() : saved_(_mm_getcsr()) {}
  ~MxcsrRestore() { _mm_setcsr(saved_); }

 private:
  uint32_t saved_;
};

CpuContext MakeContext(uint32_t fpscr) {
  CpuContext ctx;
  std::memset(&ctx, 0, sizeof(ctx));
  ctx.fpscr = fpscr;
  // The stack pointer must not be zero, because CurrentCpuContext ends the process when r1 is.
  ctx.r[1] = 0x81700000;
  return ctx;
}
}  // namespace

TEST(CpuContextScope, LeavingToNoContextRestoresTheWholeSavedMxcsr) {
  MxcsrRestore restore;
  // The unusual rounding mode makes the later comparison cover the whole register: putting back
  // only the flush bits would not be enough.
  const uint32_t before = (_mm_getcsr() & ~0x6000u) | 0x2000u | 0x0040u;  // round down, DAZ only
  _mm_setcsr(before);
  CpuContext ctx = MakeContext(kFpscrNi);
  {
    CpuContextScope scope(&ctx);
    EXPECT_EQ(CurrentCpuContextOrNull(), &ctx);
    EXPECT_EQ(_mm_getcsr() & kMxcsrFlushDenormals, kMxcsrFlushDenormals);
    EXPECT_TRUE(QzrHostNiActive());
    EXPECT_EQ(QzrNiFlushThreshold(), kNiFlushThreshold);
  }
  EXPECT_EQ(CurrentCpuContextOrNull(), nullptr);
  EXPECT_EQ(_mm_getcsr(), before);
  EXPECT_TRUE(QzrHostNiActive()) << "the flag follows 0x8040 of the saved value";
}

TEST(CpuContextScope, LeavingToAPreviousContextAppliesItsNiBitAtExitTime) {
  MxcsrRestore restore;
  CpuContext outer = MakeContext(0);
  CpuContext inner = MakeContext(0);
  CpuContextScope outerScope(&outer);
  {
    CpuContextScope innerScope(&inner);
    // outer had NI clear when the inner scope was entered. Leaving must therefore read its fpscr
    // again, not put back the MXCSR value of that time.
    outer.fpscr = kFpscrNi;
  }
  EXPECT_EQ(CurrentCpuContextOrNull(), &outer);
  EXPECT_EQ(_mm_getcsr() & kMxcsrFlushDenormals, kMxcsrFlushDenormals);
}

TEST(CpuContextScope, RestoresWhenAnExceptionPasses) {
  MxcsrRestore restore;
  CpuContext ctx = MakeContext(kFpscrNi);
  const uint32_t before = _mm_getcsr();
  try {
    CpuContextScope scope(&ctx);
    throw std::runtime_error("guest fault");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(CurrentCpuContextOrNull(), nullptr);
  EXPECT_EQ(_mm_getcsr(), before);
}

TEST(GuestInterruptCallbackContext, CopiesThePersistentContextAndDiscardsChanges) {
  CpuContext* persistent = GetPersistentCpuContext();
  persistent->r[5] = 1234;
  {
    GuestInterruptCallbackContext callback;
    EXPECT_EQ(CurrentCpuContextOrNull(), callback.context());
    EXPECT_EQ(callback.context()->r[5], 1234u);
    callback.context()->r[5] = 99;
  }
  EXPECT_EQ(persistent->r[5], 1234u);
  EXPECT_EQ(CurrentCpuContextOrNull(), nullptr);
}

TEST(PersistentCpuContext, InitializeSetsOnlyUnsetSmallDataBases) {
  CpuContext* persistent = GetPersistentCpuContext();
  persistent->r[2] = 0x80001234;
  // Zero stands for unset: r13 is filled in while the nonzero r2 is kept. Clearing r2 below shows
  // that it gets its default in the same way.
  persistent->r[13] = 0;
  InitializePersistentCpuContext();
  EXPECT_EQ(persistent->r[2], 0x80001234u);
  EXPECT_EQ(persistent->r[13], 0x806F87C0u);
  persistent->r[2] = 0;
  InitializePersistentCpuContext();
  EXPECT_EQ(persistent->r[2], 0x806FE720u);
}

TEST(CurrentCpuContextDeathTest, FatalWithoutAContextOrWithANullStackPointer) {
  EXPECT_DEATH(CurrentCpuContext(), "CurrentCpuContext is NULL");
  CpuContext ctx = MakeContext(0);
  ctx.r[1] = 0;
  EXPECT_DEATH(
      {
        CpuContextScope scope(&ctx);
        CurrentCpuContext();
      },
      "Guest Stack Pointer \\(r1\\) is NULL");
}
