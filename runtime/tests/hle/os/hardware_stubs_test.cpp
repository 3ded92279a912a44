// Hardware stubs: the state they keep for the guest, their capped log lines, and the IPC register stop.
#include "hle/os/hardware_stubs.h"

#include <gmock/gmock.h>

#include "cpu/translated_function_registry.h"
#include "guest_os_fixture.h"
#include "memory/memory.h"

namespace {
using ::testing::HasSubstr;

constexpr uint32_t kGuestIpcInit = 0x8003A820;
int g_ipcInitCalls = 0;

struct Registration {
  Registration() {
    TranslatedFunctionRegistry::Register(
        {kGuestIpcInit, "test_ipc_init", 0, 0, 0, nullptr, [](CpuContext*) { ++g_ipcInitCalls; }, 0, 0});
  }
} g_registration;

using HardwareStubs = GuestOsTest;

int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST_F(HardwareStubs, ConsoleTypeFollowsTheMem2SizeAndLogsOnce) {
  Memory::Write32(0x80003118, 0x04000000);
  testing::internal::CaptureStderr();
  EXPECT_EQ(OS__GetConsoleType_80043b40(0, 0, 0, 0, 0, 0), 0x12u);
  Memory::Write32(0x80003118, 0x08000000);
  EXPECT_EQ(OS__GetConsoleType_80043b40(0, 0, 0, 0, 0, 0), 0x10000012u);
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
  PPCMfhid2_HLE_8006c0f0(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0x10000000u);
}

TEST_F(HardwareStubs, DecrementerWritesRestoreTheSmallDataBaseBeforePumping) {
  CpuContextScope scope(&ctx_);
  ctx_.r[13] = 0x80001234;
  testing::internal::CaptureStderr();
  PPCMtdec_8006c000();
  EXPECT_EQ(ctx_.r[13], GuestOs::kGuestSmallDataBase);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("PPCMtdec called (stubbed) - Move To Decrementer\n"));
}

TEST_F(HardwareStubs, ExiCallsAnswerSuccessAndStopLoggingAtTheirCaps) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 11; ++i) EXPECT_EQ(EXISelect_8002ee20(0, 1, 3), 1u);
  Memory::Write32(kWaitQueue, 0xFFFFFFFF);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(EXIImm_8002e380(1, kWaitQueue, 4, 0, 0), 1u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(log, "EXISelect_8002ee20 called: channel=0 device=1 freq=3 (stubbed success)\n"), 10);
  EXPECT_EQ(CountOf(log, "EXIImm_8002e380 called: chan=1 len=4 type=0 (stubbed success)\n"), 5);
  EXPECT_EQ(Memory::Read32(kWaitQueue), 0u);
}

TEST_F(HardwareStubs, ExiImmFillsOnlyReadTransfers) {
  Memory::Write32(kWaitQueue, 0xA5A5A5A5);
  EXIImm_8002e380(0, kWaitQueue, 4, 1, 0);
  EXPECT_EQ(Memory::Read32(kWaitQueue), 0xA5A5A5A5u);
  EXIImm_8002e380(0, kWaitQueue, 2, 2, 0);
  EXPECT_EQ(Memory::Read32(kWaitQueue), 0x0000A5A5u);
}

TEST_F(HardwareStubs, PowerCallbackInstallsTheDefaultForNullAndLogsChangesOnly) {
  const uint32_t slot = ctx_.r[13] - 0x4010;
  Memory::Write32(slot, 0x80050170);
  testing::internal::CaptureStderr();
  ctx_.r[3] = 0;
  OSSetPowerCallback_8004fc80(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  EXPECT_EQ(Memory::Read32(slot), 0x80050170u);
  EXPECT_EQ(Memory::Read32(ctx_.r[13] - 0x4018), 1u);
  for (int i = 0; i < 2; ++i) {
    ctx_.r[3] = 0x80901000;
    OSSetPowerCallback_8004fc80(&ctx_);
  }
  EXPECT_EQ(ctx_.r[3], 0x80901000u) << "the previous, non-default callback";
  EXPECT_EQ(CountOf(testing::internal::GetCapturedStderr(), "newCB=0x80901000\n"), 1);
  EXPECT_TRUE(OsHleInternal::g_interrupts_enabled) << "the interrupt level is restored";
}

TEST_F(HardwareStubs, IpcClientInitRunsIpcInitAndRaisesTheLowBoundEachTime) {
  const uint32_t lowBound = ctx_.r[13] - 0x4154;
  Memory::Write32(lowBound, 0x93400000);
  g_ipcInitCalls = 0;
  testing::internal::CaptureStderr();
  IPCCltInit_8003AD50(&ctx_);
  IPCCltInit_8003AD50(&ctx_);
  EXPECT_EQ(Memory::Read32(lowBound), 0x93402000u);
  EXPECT_EQ(g_ipcInitCalls, 2);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[os] IPCCltInit: IPC buffer lo advanced from 0x93401000 to 0x93402000\n"));
}

TEST_F(HardwareStubs, BluetoothDeviceIsUp) {
  BTM_IsDeviceUp_HLE_80078014(&ctx_);
  EXPECT_EQ(ctx_.r[3], 1u);
  EXPECT_EQ(Memory::Read8(0x8075C906), 5u);
}

using HardwareStubsDeathTest = HardwareStubs;

TEST_F(HardwareStubsDeathTest, IpcRegisterAccessAborts) {
  EXPECT_DEATH(IPCWriteReg_8003A8D0(2, 0x30),
               "IPCWriteReg_8003A8D0 called: idx=2 val=0x30\n\\[os\\] IPC hardware access detected - stub the "
               "caller instead!");
  EXPECT_DEATH(IPCReadReg_8003A8C0(1), "IPCReadReg_8003A8C0 called: idx=1\n");
}
}  // namespace
