// Thread creation: the priority check, the record's first fields, its first frame and its fiber.
#include "hle/os/thread_lifecycle.h"

#include <gtest/gtest.h>

#include <string>

#include "guest_threads_fixture.h"

namespace {
using namespace GuestOs;
using Fiber::GuestFiberManager;

class CreateThread : public GuestThreadsTest {
 protected:
  static constexpr uint32_t kThreadStackTop = 0x80300007;  // not 8-aligned
  static constexpr uint32_t kStackBytes = 0x1000;

  uint32_t Create(uint32_t thread, int32_t priority, uint32_t attributes) {
    ctx_.r[3] = thread;
    ctx_.r[4] = GuestThreadsTesting::kEntry;
    ctx_.r[5] = 0xA56;
    ctx_.r[6] = kThreadStackTop;
    ctx_.r[7] = kStackBytes;
    ctx_.r[8] = static_cast<uint32_t>(priority);
    ctx_.r[9] = attributes;
    OSCreateThread_HLE_8004e2c0(&ctx_);
    return ctx_.r[3];
  }
};

TEST_F(CreateThread, RefusesPrioritiesOutsideZeroTo31) {
  for (const int32_t priority : {32, -1}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Create(kThreadB, priority, 0), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[os] OSCreateThread: invalid priority " + std::to_string(priority) + "\n");
    EXPECT_FALSE(GuestFiberManager::HasFiber(kThreadB));
    EXPECT_EQ(GuestOs::State(kThreadB), 0u);
  }
}

TEST_F(CreateThread, WritesAReadySuspendedRecordWithItsFirstFrameAndFiber) {
  ctx_.hid2 = 0;
  SetWord(kThreadStackTop - 7 - 8, 0xFFFFFFFF);
  EXPECT_EQ(Create(kThreadB, 31, 0xFFFF), 1u);
  EXPECT_EQ(GuestOs::State(kThreadB), ThreadState::kReady);
  EXPECT_EQ(Suspend(kThreadB), 1);
  EXPECT_EQ(Half(kThreadB + ThreadField::kAttr), kThreadAttrDetached);
  EXPECT_EQ(Priority(kThreadB), 31);
  EXPECT_EQ(Word(kThreadB + ThreadField::kVal), 0xFFFFFFFFu);
  EXPECT_EQ(Word(kThreadB + ContextField::kLr), kGuestExitThreadAddress);
  EXPECT_EQ(Word(kThreadB + ContextField::kGpr + 4 * 3), 0xA56u);
  EXPECT_EQ(Word(kThreadB + ContextField::kSrr0), GuestThreadsTesting::kEntry) << "from OS::InitContext";
  const uint32_t firstFrame = (kThreadStackTop & ~7u) - 8;
  EXPECT_EQ(Word(kThreadB + ContextField::kGpr + 4), firstFrame);
  EXPECT_EQ(Word(firstFrame), 0u);
  EXPECT_EQ(Word(firstFrame + 4), 0u);
  EXPECT_EQ(Word(kThreadB + ThreadField::kStackEnd), kThreadStackTop - kStackBytes);
  EXPECT_EQ(Word(kThreadStackTop - kStackBytes), 0xDEADBABEu);
  EXPECT_EQ(Word(kActiveThreadHead), kThreadB);
  EXPECT_EQ(Word(kActiveThreadTail), kThreadB);
  EXPECT_EQ(GuestFiberManager::GetFiber(kThreadB)->savedContext.hid2, 0x10000000u);
  EXPECT_EQ(ReadyBitmap(), 0u) << "queued only by its resume";

  ctx_.hid2 = 0x12345678;
  EXPECT_EQ(Create(kThreadC, 0, 0), 1u);
  EXPECT_EQ(Word(kActiveThreadTail), kThreadC);
  EXPECT_EQ(Word(kThreadB + ThreadField::kActiveNext), kThreadC);
  EXPECT_EQ(GuestFiberManager::GetFiber(kThreadC)->savedContext.hid2, 0x12345678u);
}
}  // namespace
