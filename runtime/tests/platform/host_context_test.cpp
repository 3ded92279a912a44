// Host fibers: scheduler conversion, switching both ways, guard-page stacks and MXCSR kept per fiber.
#include "platform/host_context.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace {
// In MXCSR, bit 15 is flush-to-zero and bit 6 is denormals-are-zero.
constexpr uint32_t kFlushDenormals = 0x8040;

// Shared by the scheduler and the fiber, which run by turns on one thread, so it needs no locking.
// The fiber adds 1 and 3 to the trace and the scheduler adds 2 between them.
struct PingPong {
  HostContext::Fiber* scheduler = nullptr;
  HostContext::Fiber* self = nullptr;
  std::vector<int> trace;
  uint32_t mxcsrSeenOnResume = 0;
  uint32_t mxcsrReportedOnResume = 0;
};

// Runs in two parts, one for each time the scheduler switches in. It ends by switching away and
// never returns, so a third resume would reach the failure at the end.
void PingPongEntry(void* argument) {
  auto* state = static_cast<PingPong*>(argument);
  state->trace.push_back(1);
  EXPECT_TRUE(HostContext::IsCurrent(state->self));
  _mm_setcsr(_mm_getcsr() | kFlushDenormals);
  // Returns only when the scheduler switches back in. The value is the MXCSR this fiber resumed
  // with, which the next line reads from the register for comparison.
  state->mxcsrReportedOnResume = HostContext::Switch(state->scheduler);
  state->mxcsrSeenOnResume = _mm_getcsr();
  state->trace.push_back(3);
  HostContext::Switch(state->scheduler);
  ADD_FAILURE() << "a finished fiber was resumed";
}

// Runs the body on a fresh thread, so each case starts with a thread that is not a fiber.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread thread(body);
  thread.join();
}

TEST(HostContextTest, SwitchesBothWaysAndKeepsMxcsrPerFiber) {
  OnFreshThread([] {
    PingPong state;
    ASSERT_TRUE(HostContext::InitializeScheduler(&state.scheduler));
    // The scheduler starts with both bits clear, so if either shows up on its side later it must
    // have come from the fiber.
    const uint32_t schedulerMxcsr = _mm_getcsr() & ~kFlushDenormals;
    _mm_setcsr(schedulerMxcsr);
    // The handle is stored in the state before the first switch, because the entry compares itself
    // against it as soon as it runs.
    state.self = HostContext::Create(HostContext::kGuestFiberStackBytes, &PingPongEntry, &state);
    ASSERT_NE(state.self, nullptr);
    EXPECT_FALSE(HostContext::IsCurrent(state.self));

    // Runs the fiber up to its first switch back. The fiber has changed its own MXCSR by then, so
    // this also shows that the scheduler's value was restored.
    EXPECT_EQ(HostContext::Switch(state.self), schedulerMxcsr) << "the switch reports the MXCSR it resumed with";
    state.trace.push_back(2);
    EXPECT_TRUE(HostContext::IsCurrent(state.scheduler));
    EXPECT_EQ(_mm_getcsr(), schedulerMxcsr) << "the fiber's flush-to-zero leaked into the scheduler";

    EXPECT_EQ(HostContext::Switch(state.self), schedulerMxcsr);
    EXPECT_EQ(state.trace, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(state.mxcsrSeenOnResume & kFlushDenormals, kFlushDenormals) << "the fiber lost its own MXCSR";
    EXPECT_EQ(state.mxcsrReportedOnResume, state.mxcsrSeenOnResume);
    EXPECT_EQ(_mm_getcsr(), schedulerMxcsr);
    EXPECT_EQ(HostContext::Switch(state.scheduler), schedulerMxcsr) << "no switch: the MXCSR as it is";

    // The fiber is suspended in its last switch, not running, when the scheduler destroys it.
    // Shutting down the scheduler comes last and turns the thread back into one that is not a
    // fiber.
    HostContext::Destroy(state.self);
    HostContext::ShutdownScheduler(state.scheduler);
    EXPECT_FALSE(HostContext::IsCurrent(state.scheduler));
  });
}

uint16_t X87ControlWord() {
  uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

void SetX87ControlWord(uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

struct AlignedEntry {
  HostContext::Fiber* scheduler = nullptr;
  uintptr_t alignedLocal = 0;
  uint16_t controlWordOnResume = 0;
};

void AlignedEntryBody(void* argument) {
  auto* state = static_cast<AlignedEntry*>(argument);
  // Being volatile keeps the array in memory at a real address. The compiler places it on the
  // assumption that the stack was aligned at entry, so a fiber started 8 bytes off would leave a
  // remainder in the test's modulo 16.
  alignas(16) volatile unsigned char local[16] = {};  // placed by the compiler on the ABI's 16-byte alignment
  state->alignedLocal = reinterpret_cast<uintptr_t>(&local[0]);
  // Bits 8 and 9 select the x87 precision, and both clear means single. The usual 0x037F becomes
  // 0x007F.
  SetX87ControlWord(X87ControlWord() & ~0x0300);  // single precision
  HostContext::Switch(state->scheduler);
  state->controlWordOnResume = X87ControlWord();
  HostContext::Switch(state->scheduler);
}

TEST(HostContextTest, AFiberStartsOnAnAlignedStackAndKeepsItsX87ControlWord) {
  OnFreshThread([] {
    AlignedEntry state;
    ASSERT_TRUE(HostContext::InitializeScheduler(&state.scheduler));
    const uint16_t schedulerWord = X87ControlWord();
    HostContext::Fiber* fiber = HostContext::Create(HostContext::kGuestFiberStackBytes, &AlignedEntryBody, &state);
    ASSERT_NE(fiber, nullptr);
    HostContext::Switch(fiber);
    EXPECT_EQ(state.alignedLocal % 16, 0u);
    // Checked before the fiber is resumed, so both directions are covered: the change must not
    // reach the scheduler, and the fiber must find it again afterwards.
    EXPECT_EQ(X87ControlWord(), schedulerWord) << "the fiber's precision leaked into the scheduler";
    HostContext::Switch(fiber);
    EXPECT_EQ(state.controlWordOnResume & 0x0300, 0u) << "the fiber lost its own control word";
    EXPECT_EQ(X87ControlWord(), schedulerWord);
    HostContext::Destroy(fiber);
    HostContext::ShutdownScheduler(state.scheduler);
  });
}

struct DeepStack {
  HostContext::Fiber* scheduler = nullptr;
  uint64_t sum = 0;
};

void DeepStackEntry(void* argument) {
  auto* state = static_cast<DeepStack*>(argument);
  volatile unsigned char buffer[900 * 1024];  // most of the 1 MiB stack
  // One write per 4096-byte page is enough to make the whole buffer be backed by memory. The 225
  // pages get the values 0 to 224, which fit in a byte and add up to 25200.
  for (size_t i = 0; i < sizeof(buffer); i += 4096) buffer[i] = static_cast<unsigned char>(i >> 12);
  for (size_t i = 0; i < sizeof(buffer); i += 4096) state->sum += buffer[i];
  HostContext::Switch(state->scheduler);
}

TEST(HostContextTest, GuestFibersGetAUsableMegabyteStack) {
  OnFreshThread([] {
    DeepStack state;
    ASSERT_TRUE(HostContext::InitializeScheduler(&state.scheduler));
    HostContext::Fiber* fiber = HostContext::Create(HostContext::kGuestFiberStackBytes, &DeepStackEntry, &state);
    ASSERT_NE(fiber, nullptr);
    HostContext::Switch(fiber);
    // The sum also stays zero if the fiber never ran, so this catches that as well as lost stack
    // contents.
    EXPECT_GT(state.sum, 0u);
    HostContext::Destroy(fiber);
    HostContext::ShutdownScheduler(state.scheduler);
  });
}

TEST(HostContextTest, SecondInitializationFindsTheExistingFiberAndKeepsIt) {
  OnFreshThread([] {
    HostContext::Fiber* first = nullptr;
    HostContext::Fiber* second = nullptr;
    ASSERT_TRUE(HostContext::InitializeScheduler(&first));
    ASSERT_TRUE(HostContext::InitializeScheduler(&second));
    EXPECT_EQ(first, second);
    HostContext::ShutdownScheduler(second);  // found, not converted: stays a fiber
    EXPECT_TRUE(HostContext::IsCurrent(first));
    HostContext::ShutdownScheduler(first);  // the flag was cleared: nothing is undone any more
    EXPECT_TRUE(HostContext::IsCurrent(first));
  });
}

// No scheduler is set up here first, so the calls must cope with a null handle, or a null entry
// function, on a thread that is not a fiber.
TEST(HostContextTest, NullHandlesAreIgnored) {
  HostContext::Destroy(nullptr);
  EXPECT_FALSE(HostContext::IsCurrent(nullptr));
  EXPECT_EQ(HostContext::Create(HostContext::kGuestFiberStackBytes, nullptr, nullptr), nullptr);
}

void TouchGuardPage(void*) {
  // At 1200 KiB the array is 176 KiB larger than the 1 MiB stack, so its low end lies beyond the
  // stack's limit.
  volatile unsigned char huge[1200 * 1024];
  // Page by page downwards, so the first page past the 1 MiB stack touched is the guard page.
  for (size_t i = sizeof(huge); i >= 4096; i -= 4096) huge[i - 1] = 1;
  std::printf("%d\n", huge[0]);
}

TEST(HostContextDeathTest, OverflowHitsTheGuardPage) {
  // The overflow runs in the death test's child process, which takes the converted thread and the
  // fiber with it, so nothing needs to be destroyed here.
  EXPECT_DEATH(
      {
        HostContext::Fiber* scheduler = nullptr;
        HostContext::InitializeScheduler(&scheduler);
        HostContext::Switch(HostContext::Create(HostContext::kGuestFiberStackBytes, &TouchGuardPage, nullptr));
      },
      "");
}
}  // namespace
