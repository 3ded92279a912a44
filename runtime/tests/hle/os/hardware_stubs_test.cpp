// Hardware stubs: the state they keep for the guest and their capped log lines.
#include "hle/os/hardware_stubs.h"

#include <gmock/gmock.h>

#include "guest_os_fixture.h"
#include "memory/memory.h"
#include "support/substring_count.h"

namespace {
using ::testing::HasSubstr;

using HardwareStubs = GuestOsTest;

// Calls the stubs directly, some with plain arguments and some through the registers in ctx_, then
// checks what they leave in guest memory, in the context and on stderr. Capture starts before the
// call whose log line matters, and a stub that logs once or on change is called again to show that
// the repeat is silent. Several state words live at negative offsets from r13, so the small-data
// base has to be valid when those stubs run.
TEST_F(HardwareStubs, ConsoleTypeFollowsTheMem2SizeAndLogsOnce) {
  Memory::Write32(0x80003118, 0x04000000);
  testing::internal::CaptureStderr();
  EXPECT_EQ(OS__GetConsoleType_80043b40(0, 0, 0, 0, 0, 0), 0x12u);
  Memory::Write32(0x80003118, 0x08000000);
  EXPECT_EQ(OS__GetConsoleType_80043b40(0, 0, 0, 0, 0, 0), 0x10000012u);
  // The exact match spans both calls: the second one returns a new value for 128 MB but adds no
  // line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[os] OSGetConsoleType: MEM2=64 MB, returning 0x12\n");
}

TEST_F(HardwareStubs, InitStmWritesItsWordsBelowR13OrWarnsWithoutIt) {
  testing::internal::CaptureStderr();
  ctx_.r[3] = 0x77;
  __OSInitSTM_HLE_8004fd70(&ctx_);
  const uint32_t r13 = ctx_.r[13];
  EXPECT_EQ(Memory::Read32(r13 - 0x4024), 1u);
  EXPECT_EQ(Memory::Read32(r13 - 0x4020), 0x00535401u);
  EXPECT_EQ(Memory::Read32(r13 - 0x401C), 0x00535402u);
  EXPECT_EQ(ctx_.r[3], 0x77u);
  // With a base of 0 the first state word would land at 0 - 0x4024 = 0xFFFFBFDC, so the stub warns
  // and skips the writes.
  ctx_.r[13] = 0;
  __OSInitSTM_HLE_8004fd70(&ctx_);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[os] __OSInitSTM_HLE_8004fd70 called: initializing STM state\n"
                        "[os] __OSInitSTM: Warning - R13 is 0, cannot write state.\n"));
}

TEST_F(HardwareStubs, Hid2ReadsBackWithItsDefault) {
  CpuContextScope scope(&ctx_);
  ctx_.hid2 = 0;
  PPCMfhid2_HLE_8006c0f0(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0x10000000u);
  EXPECT_EQ(ctx_.hid2, 0x10000000u);
  ctx_.r[3] = 0;
  testing::internal::CaptureStderr();
  PPCMthid2_8006c100(&ctx_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[os] PPCMthid2 set HID2=0x0\n");
  EXPECT_EQ(ctx_.hid2, 0u);
  // A stored 0 counts as unset on reading, so the default 0x10000000 comes back although the write
  // really left hid2 at 0.
  PPCMfhid2_HLE_8006c0f0(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0x10000000u);
}

TEST_F(HardwareStubs, DecrementerWritesRestoreTheSmallDataBaseBeforePumping) {
  // PPCMtdec takes no context argument, so the scope is what lets it reach the r13 of ctx_.
  CpuContextScope scope(&ctx_);
  ctx_.r[13] = 0x80001234;
  testing::internal::CaptureStderr();
  PPCMtdec_8006c000();
  EXPECT_EQ(ctx_.r[13], GuestOs::kGuestSmallDataBase);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("PPCMtdec called (stubbed) - Move To Decrementer\n"));
}

TEST_F(HardwareStubs, PowerCallbackInstallsTheDefaultForNullAndLogsChangesOnly) {
  const uint32_t slot = ctx_.r[13] - 0x4010;
  // The slot starts with the default callback, so passing null changes nothing, and the default is
  // reported to the guest as 0.
  Memory::Write32(slot, 0x80050170);
  testing::internal::CaptureStderr();
  ctx_.r[3] = 0;
  OSSetPowerCallback_8004fc80(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  EXPECT_EQ(Memory::Read32(slot), 0x80050170u);
  EXPECT_EQ(Memory::Read32(ctx_.r[13] - 0x4018), 1u);
  // The second round finds 0x80901000 already installed: it returns that as the previous callback
  // and logs nothing.
  for (int i = 0; i < 2; ++i) {
    ctx_.r[3] = 0x80901000;
    OSSetPowerCallback_8004fc80(&ctx_);
  }
  EXPECT_EQ(ctx_.r[3], 0x80901000u) << "the previous, non-default callback";
  EXPECT_EQ(CountOf(testing::internal::GetCapturedStderr(), "newCB=0x80901000\n"), 1);
  EXPECT_TRUE(OsHleInternal::g_interrupts_enabled) << "the interrupt level is restored";
}

}  // namespace
