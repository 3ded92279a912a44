// The face library manager's busy word: read through the manager pointer, 0 without a manager or on a fault.
#include "hle/rfl/face_library_manager.h"

#include <gmock/gmock.h>

#include "memory/memory.h"
#include "support/guest_memory_fixture.h"

namespace {
constexpr uint32_t kManagerPointer = 0x806F4D48;

using FaceLibraryManager = GuestMemoryTest;

TEST_F(FaceLibraryManager, AnswersTheBusyWordOfTheManager) {
  Memory::Write32(kManagerPointer, kData);
  Memory::Write32(kData + 0x1B20, 7);
  EXPECT_EQ(FaceLibraryBusyWord(), 7u);
}

TEST_F(FaceLibraryManager, AnswersZeroWithoutAManager) {
  Memory::Write32(kManagerPointer, 0);
  EXPECT_EQ(FaceLibraryBusyWord(), 0u);
}

TEST_F(FaceLibraryManager, AnUnreadableManagerIsLoggedAndAnswersZero) {
  Memory::Write32(kManagerPointer, 0x70000000);
  testing::internal::CaptureStderr();
  EXPECT_EQ(FaceLibraryBusyWord(), 0u);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("[os] RFLiIsWorking: memory error at 0x70001b20 (no mapped region)\n"));
}
}  // namespace
