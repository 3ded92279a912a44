// Bluetooth-stack stubs: a bounded host sleep and a device that is always up.
#include "hle/bte/bte_stubs.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "cpu/cpu_context.h"
#include "memory/memory.h"

namespace {
constexpr uint32_t kBtmDeviceState = 0x8075C906;
}  // namespace

extern "C" {
void GKI_delay_HLE_8006dd60(CpuContext* ctx) {
  const uint32_t requested = ctx != nullptr ? ctx->r[3] : 0;
  const uint32_t ms = requested == 0 ? 1 : std::min<uint32_t>(requested, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void BTM_IsDeviceUp_HLE_80078014(CpuContext* ctx) {
  Memory::Write8(kBtmDeviceState, 5);
  if (ctx != nullptr) ctx->r[3] = 1;
}
}
