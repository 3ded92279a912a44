// EXI stubs: success answers, their capped log lines, and the zero fill of read transfers.
#include "hle/exi/exi_stubs.h"

#include <gtest/gtest.h>

#include "memory/memory.h"
#include "support/guest_memory_fixture.h"
#include "support/substring_count.h"

namespace {
// Calls the EXI stubs, which answer 1, and checks their log lines and their effect on guest
// memory. The log counters outlive a single call, so they are reset before each test; otherwise
// earlier calls would use up the caps.
class ExiStubs : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ResetExiStubLogs();
  }
};

TEST_F(ExiStubs, ExiCallsAnswerSuccessAndStopLoggingAtTheirCaps) {
  testing::internal::CaptureStderr();
  // One call more than the cap of 10: it still succeeds but logs nothing.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(EXISelect_8002ee20(0, 1, 3), 1u);
  Memory::Write32(kData, 0xFFFFFFFF);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(EXIImm_8002e380(1, kData, 4, 0, 0), 1u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(log, "EXISelect_8002ee20 called: channel=0 device=1 freq=3 (stubbed success)\n"), 10);
  EXPECT_EQ(CountOf(log, "EXIImm_8002e380 called: chan=1 len=4 type=0 (stubbed success)\n"), 5);
  EXPECT_EQ(Memory::Read32(kData), 0u);
}

TEST_F(ExiStubs, ExiImmFillsOnlyReadTransfers) {
  Memory::Write32(kData, 0xA5A5A5A5);
  EXIImm_8002e380(0, kData, 4, 1, 0);
  EXPECT_EQ(Memory::Read32(kData), 0xA5A5A5A5u);
  // Type 2 with length 2 clears just the first two bytes, leaving 0x0000A5A5.
  EXIImm_8002e380(0, kData, 2, 2, 0);
  EXPECT_EQ(Memory::Read32(kData), 0x0000A5A5u);
}
}  // namespace
