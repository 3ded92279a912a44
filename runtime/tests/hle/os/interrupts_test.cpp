// The interrupt level and its context mirror, the handler table, the masks and the deferred-callback protocol.
#include "hle/os/interrupts.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "guest_os_fixture.h"

namespace {
using namespace GuestOs;

// Drives the interrupt calls and checks where their state lands: the host flag and mask, the state
// halfword of the current guest context, and the handler and mask words in guest memory. Level
// calls return the level from before as 1 or 0, so the tests chain them and each result also
// confirms what the preceding call did. Deferred callbacks depend on the same level: they are
// refused while it is off, and while they run the reschedule-disable count is raised.
class Interrupts : public GuestOsTest {
 protected:
  static uint16_t ContextState(uint32_t context) { return Half(context + ContextField::kContextState); }
};

TEST_F(Interrupts, LevelCallsReturnThePreviousLevelAndMirrorIntoTheCurrentContext) {
  SetWord(kCurrentContext, kThreadA);
  SetHalf(kThreadA + ContextField::kContextState, 0x0001);
  EXPECT_EQ(OS__DisableInterrupts_8004af10(), 1u);
  EXPECT_EQ(OS__DisableInterrupts_8004af10(), 0u);
  EXPECT_EQ(ContextState(kThreadA), 0x0001u);
  EXPECT_EQ(OS__RestoreInterrupts_8004af50(1), 0u);
  // Bit 0x2 of the halfword carries the level: enabling turns 0x0001 into 0x0003, and the bit that
  // was there before survives.
  EXPECT_EQ(ContextState(kThreadA), 0x0003u);
  EXPECT_TRUE(OS_HLE_InterruptsEnabled());
  EXPECT_EQ(OS__RestoreInterrupts_8004af50(0), 1u);
  EXPECT_EQ(OS__RestoreInterrupts_8004af50(0x80), 0u) << "any non-zero level counts as enabled";
  EXPECT_EQ(OS__EnableInterrupts_8004af30(), 1u);
  EXPECT_EQ(ContextState(kThreadA), 0x0003u);
}

TEST_F(Interrupts, LevelCallsWithoutAMappedContextOnlyChangeTheFlag) {
  // The mirror write must be skipped for a context pointer that is not mapped, and likewise for
  // null below; the returned levels still have to be right.
  SetWord(kCurrentContext, 0x70000000);  // unmapped
  EXPECT_EQ(OS__DisableInterrupts_8004af10(), 1u);
  SetWord(kCurrentContext, 0);
  EXPECT_EQ(OS__EnableInterrupts_8004af30(), 0u);
}

TEST_F(Interrupts, SetInterruptHandlerInstallsTheDefaultTableAndRefusesLargeNumbers) {
  // The table holds numbers 0 to 31, so 32 is the first one refused; the call returns 0 and stores
  // no handler, yet the table pointer is in place afterwards.
  EXPECT_EQ(__OSSetInterruptHandler_8004af80_hle(32, 0x80001234), 0u);
  EXPECT_EQ(Word(kInterruptHandlerTablePointer), kDefaultInterruptHandlerTable);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(Word(kDefaultInterruptHandlerTable + 4 * i), 0u);
  EXPECT_EQ(__OSSetInterruptHandler_8004af80_hle(17, 0x80001234), 0u);
  // Replacing a handler hands back the old one, which lets the guest restore or chain it.
  EXPECT_EQ(__OSSetInterruptHandler_8004af80_hle(17, 0x80005678), 0x80001234u);
  EXPECT_EQ(Word(kDefaultInterruptHandlerTable + 4 * 17), 0x80005678u);
}

TEST_F(Interrupts, UnmaskClearsGlobalBitsAndProgramsTheMaskOnce) {
  SetWord(kGlobalInterruptMask, 0x4000);
  SetWord(kUserInterruptMask, 0);
  // The host record and the guest word start with the same bit, so the unmask has to clear it in
  // both places.
  OsHleInternal::g_interrupt_mask = 0x4000;
  testing::internal::CaptureStderr();
  EXPECT_EQ(__OSUnmaskInterrupts_8004b360_hle(0x4000), 0x4000u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Word(kGlobalInterruptMask), 0u);
  EXPECT_EQ(OsHleInternal::g_interrupt_mask.load(), 0u);
  EXPECT_TRUE(OS_HLE_InterruptsEnabled()) << "the level is restored";
  EXPECT_NE(log.find("mask=0x4000 enable=0"), std::string::npos) << log;
}

TEST_F(Interrupts, MaskAndSetMaskWorkOnTheHostRecordOnly) {
  OsHleInternal::g_interrupt_mask = 0x00F0;
  testing::internal::CaptureStderr();
  // With 0 as second argument the bits are added, 0xF0 | 0x0F = 0xFF; with 1 they are removed,
  // 0xFF & ~0xF0 = 0x0F.
  EXPECT_EQ(OS____MaskInterrupts_8004b2e0(0x000F, 0), 0x00F0u);
  EXPECT_EQ(OsHleInternal::g_interrupt_mask.load(), 0x00FFu);
  EXPECT_EQ(OS____MaskInterrupts_8004b2e0(0x00F0, 1), 0x00FFu);
  EXPECT_EQ(OsHleInternal::g_interrupt_mask.load(), 0x000Fu);
  // The flag has the opposite sense here: 1 adds, 0x0F | 0x100 = 0x10F, and 0 removes, 0x10F &
  // ~0x0F = 0x100.
  EXPECT_EQ(SetInterruptMask_8004b080(0x100, 1), 0u) << "always 0, so the guest's loop ends";
  EXPECT_EQ(OsHleInternal::g_interrupt_mask.load(), 0x010Fu);
  EXPECT_EQ(SetInterruptMask_8004b080(0x00F, 0), 0u);
  EXPECT_EQ(OsHleInternal::g_interrupt_mask.load(), 0x0100u);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Word(kGlobalInterruptMask), 0u);
}

TEST_F(Interrupts, InterruptInitClearsTableAndMasksAndDisables) {
  // Non-zero values go into the table and both masks first, so the zeros found afterwards must
  // come from the init call.
  SetWord(kDefaultInterruptHandlerTable + 4 * 5, 0x80001000);
  SetWord(kGlobalInterruptMask, 0xFFFF);
  SetWord(kUserInterruptMask, 0x1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(OS____InterruptInit_8004afb0(1, 2, 3, 4, 5, 6), 0u);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(OS_HLE_InterruptsEnabled());
  EXPECT_EQ(Word(kInterruptHandlerTablePointer), kDefaultInterruptHandlerTable);
  EXPECT_EQ(Word(kDefaultInterruptHandlerTable + 4 * 5), 0u);
  EXPECT_EQ(Word(kGlobalInterruptMask), 0u);
  EXPECT_EQ(Word(kUserInterruptMask), 0u);
}

TEST_F(Interrupts, DeferredCallbacksAreRefusedWhileDisabled) {
  OS__DisableInterrupts_8004af10();
  bool ran = false;
  EXPECT_FALSE(RunDeferredGuestCallbacks([&](CpuContext*) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(RescheduleDisableCount(), 0);
}

TEST_F(Interrupts, DeferredCallbacksRunOnAScratchCopyWithReschedulingDisabled) {
  ctx_.r[3] = 0x1111;
  CpuContextScope scope(&ctx_);
  // The start value -1 is no valid count, so a callback that did not run cannot pass for one that
  // saw 0.
  int32_t countInside = -1;
  EXPECT_TRUE(RunDeferredGuestCallbacks([&](CpuContext* scratch) {
    EXPECT_NE(scratch, &ctx_);
    EXPECT_EQ(scratch->r[3], 0x1111u);
    scratch->r[3] = 0x2222;
    countInside = RescheduleDisableCount();
  }));
  EXPECT_EQ(countInside, 1);
  EXPECT_EQ(RescheduleDisableCount(), 0);
  EXPECT_EQ(ctx_.r[3], 0x1111u) << "the interrupted registers are untouched";
  EXPECT_EQ(CurrentCpuContextOrNull(), &ctx_);

  // An exception from a callback passes through to the caller, but the count must still drop on
  // the way out, or rescheduling would stay disabled for the guest.
  EXPECT_THROW(RunDeferredGuestCallbacks([](CpuContext*) { throw std::runtime_error("guest fault"); }),
               std::runtime_error);
  EXPECT_EQ(RescheduleDisableCount(), 0) << "the bracket closes while the exception passes";
}

TEST_F(Interrupts, EndingDeferredCallbacksAtZeroReportsTheUnderflow) {
  testing::internal::CaptureStderr();
  // Ending without a matching begin must leave the count at 0 and not at -1, which would cancel
  // out the next begin.
  OS_HLE_EndDeferredGuestCallbacks();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[os] scheduler disable count underflow during alarm callback\n");
  EXPECT_EQ(RescheduleDisableCount(), 0);
}
}  // namespace
