// IPC stubs: the client initialisation over the guest's IPCInit, and the stop on a register access.
#include "hle/ipc/ipc_stubs.h"

#include <gmock/gmock.h>

#include "cpu/translated_function_registry.h"
#include "memory/memory.h"
#include "support/guest_memory_fixture.h"

namespace {
using ::testing::HasSubstr;

constexpr uint32_t kGuestIpcInit = 0x8003A820;
constexpr uint32_t kSmallDataBase = 0x806F87C0;
int g_ipcInitCalls = 0;

// The constructor of the namespace-scope g_registration runs before main, so the counting function
// is in the registry before a test calls through to IPCInit.
struct Registration {
  Registration() {
    TranslatedFunctionRegistry::Register(
        {kGuestIpcInit, "test_ipc_init", 0, 0, 0, nullptr, [](CpuContext*) { ++g_ipcInitCalls; }, 0, 0});
  }
} g_registration;

class IpcStubs : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx_.r[13] = kSmallDataBase;
  }
};

TEST_F(IpcStubs, IpcClientInitRunsIpcInitAndRaisesTheLowBoundEachTime) {
  // The bound is a guest word addressed from r13: 0x806F87C0 - 0x4154 = 0x806F466C. A call raises
  // it by 0x1000, so two calls take 0x93400000 to 0x93402000.
  const uint32_t lowBound = ctx_.r[13] - 0x4154;
  Memory::Write32(lowBound, 0x93400000);
  g_ipcInitCalls = 0;
  testing::internal::CaptureStderr();
  IPCCltInit_8003AD50(&ctx_);
  IPCCltInit_8003AD50(&ctx_);
  EXPECT_EQ(Memory::Read32(lowBound), 0x93402000u);
  EXPECT_EQ(g_ipcInitCalls, 2);
  // This is the second call's line, so it starts from the value that the first call stored.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[os] IPCCltInit: IPC buffer lo advanced from 0x93401000 to 0x93402000\n"));
}

using IpcStubsDeathTest = IpcStubs;

TEST_F(IpcStubsDeathTest, IpcRegisterAccessAborts) {
  // The abort happens in a child process, which lets the test go on to the read.
  EXPECT_DEATH(IPCWriteReg_8003A8D0(2, 0x30),
               "IPCWriteReg_8003A8D0 called: idx=2 val=0x30\n\\[os\\] IPC hardware access detected - stub the "
               "caller instead!");
  EXPECT_DEATH(IPCReadReg_8003A8C0(1), "IPCReadReg_8003A8C0 called: idx=1\n");
}
}  // namespace
