// Guest threads on real fibers: the fiber manager runs for each test, and the guest routines that the scheduler
// calls (context save, switch callback, thread entries) are test functions whose bodies each test sets.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "cpu/cpu_context.h"
#include "guest_os_fixture.h"
#include "hle/os/guest_fiber_manager.h"
#include "hle/os/scheduler.h"

namespace GuestThreadsTesting {
inline constexpr uint32_t kSwitchCallback = 0x80900300;
inline constexpr uint32_t kEntry = 0x80900400;
inline constexpr uint32_t kUnregisteredEntry = 0x80900480;
inline constexpr uint32_t kEngineThreadStart = 0x8024373C;  // waits for its thread object
inline constexpr uint32_t kVideoDecoderEntry = 0x80552A74;  // created with its own quantizers

// Guest code of each created thread, keyed by the thread (its entry argument).
inline std::map<uint32_t, std::function<void(CpuContext*)>> g_entryBodies;
inline std::vector<std::pair<uint32_t, uint32_t>> g_switches;
inline int g_saveContextCalls = 0;
inline uint32_t g_saveContextResult = 0;
inline std::vector<uint32_t> g_unlockAllMutexThreads;
inline std::vector<uint32_t> g_insertAlarmCalls;
}  // namespace GuestThreadsTesting

class GuestThreadsTest : public GuestOsTest {
 protected:
  void SetUp() override {
    GuestOsTest::SetUp();
    GuestThreadsTesting::g_entryBodies.clear();
    GuestThreadsTesting::g_switches.clear();
    GuestThreadsTesting::g_saveContextCalls = 0;
    GuestThreadsTesting::g_saveContextResult = 0;
    GuestThreadsTesting::g_unlockAllMutexThreads.clear();
    GuestThreadsTesting::g_insertAlarmCalls.clear();
    GuestOs::SetWord(GuestOs::kSwitchThreadCallback, GuestThreadsTesting::kSwitchCallback);
    Fiber::g_viRetracePendingCount = 0;
    contextScope_.emplace(nullptr);
    executionAddress_ = RecompMod::CurrentTranslatedExecutionAddress();
    Fiber::GuestFiberManager::Initialize();
  }
  void TearDown() override {
    Fiber::GuestFiberManager::Shutdown();
    RecompMod::SetCurrentTranslatedExecutionAddress(executionAddress_);
    contextScope_.reset();
  }

  // A created thread with a fiber running the test entry; `body` runs as its guest code.
  static void MakeFiberThread(uint32_t thread, std::function<void(CpuContext*)> body) {
    GuestThreadsTesting::g_entryBodies[thread] = std::move(body);
    ASSERT_TRUE(Fiber::GuestFiberManager::CreateGuestFiber(thread, GuestThreadsTesting::kEntry, thread, kStackTop));
  }
  // A fiber deleted in the middle of its entry never closes its scopes: these put the thread's current context,
  // MXCSR and translated execution address back after each test.
  std::optional<CpuContextScope> contextScope_;
  uint32_t executionAddress_ = 0;

  static uint32_t Select(CpuContext* ctx, bool yield = false) {
    ctx->r[3] = yield ? 1 : 0;
    SelectThread_8004e030(ctx);
    return ctx->r[3];
  }

 private:
};
