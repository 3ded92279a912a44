// The VI library replacements over g_vi. Every operation but the log-only ones runs the first-use
// initialisation; the mutex is held only for state accesses, never across a retrace, a sleep or a renderer call.
#include "hle/vi/vi_api.h"

#include <algorithm>

#include "cpu/cpu_context.h"
#include "hle/os/guest_fiber_manager.h"
#include "hle/os/interrupts.h"
#include "hle/os/sleep_wakeup.h"
#include "hle/vi/pacing_sleep.h"
#include "hle/vi/vi_frame_hooks.h"
#include "hle/vi/vi_log.h"
#include "hle/vi/vi_retrace.h"
#include "hle/vi/vi_state.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "tessera/window/vi.h"

namespace {
using namespace ViHle;

constexpr uint32_t kRenderModeBytes = 57;
constexpr int kQueryRetraceLimit = 8;
constexpr std::chrono::microseconds kWaitSpinMargin{750};


void SeedViStateForInit(CpuContext* ctx, const char* label) {
  ViLog("{} called: seeding VI state (HLE)", label);
  {
    std::lock_guard lock(g_viMutex);
    InitializeLocked();
  }
  OrPersistent(ctx)->r[3] = 0;
}

// Installs a retrace callback and mirrors it to the guest; answers the previous one.
void SwapCallback(CpuContext* ctx, uint32_t ViHle::ViState::*field) {
  ctx = OrPersistent(ctx);
  std::lock_guard lock(g_viMutex);
  InitializeLocked();
  const uint32_t previous = g_vi.*field;
  g_vi.*field = ctx->r[3];
  WriteGuestStateLocked();
  ctx->r[3] = previous;
}

// The render-mode record in host byte order, or false when fewer than its 57 bytes are readable.
bool ReadRenderMode(uint32_t guestAddr, GXRenderModeObj& mode) {
  if (guestAddr == 0 || !Memory::Contains(guestAddr, kRenderModeBytes)) return false;
  try {
    mode = GXRenderModeObj{};
    mode.viTVmode = Memory::Read32(guestAddr + 0x00);
    mode.fbWidth = Memory::Read16(guestAddr + 0x04);
    mode.efbHeight = Memory::Read16(guestAddr + 0x06);
    mode.xfbHeight = Memory::Read16(guestAddr + 0x08);
    mode.viXOrigin = Memory::Read16(guestAddr + 0x0A);
    mode.viYOrigin = Memory::Read16(guestAddr + 0x0C);
    mode.viWidth = Memory::Read16(guestAddr + 0x0E);
    mode.viHeight = Memory::Read16(guestAddr + 0x10);
    mode.xFBmode = Memory::Read32(guestAddr + 0x14);
    mode.field_rendering = Memory::Read8(guestAddr + 0x18);
    mode.aa = Memory::Read8(guestAddr + 0x19);
    for (uint32_t i = 0; i < 24; ++i) mode.sample_pattern[i / 2][i % 2] = Memory::Read8(guestAddr + 0x1A + i);
    for (uint32_t i = 0; i < 7; ++i) mode.vfilter[i] = Memory::Read8(guestAddr + 0x32 + i);
  } catch (const Memory::AccessViolation&) {
    return false;
  }
  return true;
}

void StageRenderModeLocked(const GXRenderModeObj& mode) {
  g_vi.pendingTvFormat = (mode.viTVmode >> 2) & 7;
  g_vi.pendingPeriodUs = PeriodUsForTvFormat(g_vi.pendingTvFormat);
  g_vi.pendingDisplayWidth = mode.viWidth != 0 ? mode.viWidth : mode.fbWidth;
  g_vi.pendingDisplayHeight = mode.viHeight != 0 ? mode.viHeight : mode.xfbHeight;
  g_vi.pendingDisplayXOrigin = mode.viXOrigin;
  g_vi.pendingDisplayYOrigin = mode.viYOrigin;
  g_vi.pendingFbWidth = mode.fbWidth;
  g_vi.pendingFbHeight = mode.xfbHeight != 0 ? mode.xfbHeight : mode.efbHeight;
}

uint32_t ReadWordOrZero(uint32_t guestAddr) {
  try {
    return Memory::Read32(guestAddr);
  } catch (const Memory::AccessViolation&) {
    return 0;
  }
}

// Without parking: sleeps to the next retrace and produces it; false when called inside a retrace's callbacks,
// where the next retrace is owed to follow the current one instead.
bool WaitForRetraceWithoutParking(CpuContext* ctx) {
  if (VI_HLE_IsAdvancingRetrace()) {
    OweRetraceAfterCurrent();
    return false;
  }
  const GuestClock::TimePoint due = NextRetraceDue();
  if (GuestClock::SchedulingNow() < due) ViPacing::SleepPreciselyUntil(due, true, kWaitSpinMargin);
  AdvanceRetrace(ctx, due, true);
  return true;
}

uint32_t RetraceCount() {
  std::lock_guard lock(g_viMutex);
  InitializeLocked();
  return g_vi.retraceCount;
}
}  // namespace

extern "C" {
void VIInit_HLE_80056ba0(CpuContext* ctx) { SeedViStateForInit(ctx, "VIInit_80056ba0"); }
void __VIInit_HLE_800569a0(CpuContext* ctx) { SeedViStateForInit(ctx, "__VIInit_800569a0"); }

// Branch targets of the switch inside the game's VIInit.
void VIInit_caseD_0_HLE_80057034(CpuContext*) { ViLog("VIInit_caseD_0_80057034 stubbed"); }
void VIInit_caseD_1_HLE_8005703c(CpuContext*) { ViLog("VIInit_caseD_1_8005703c stubbed"); }
void VIInit_caseD_2_HLE_80057044(CpuContext*) { ViLog("VIInit_caseD_2_80057044 stubbed"); }

void VISetPreRetraceCallback_HLE_800567e0(CpuContext* ctx) { SwapCallback(ctx, &ViState::preRetraceCallback); }
void VISetPostRetraceCallback_HLE_80056830(CpuContext* ctx) { SwapCallback(ctx, &ViState::postRetraceCallback); }

void VIGetDTVStatus_HLE_80058430(CpuContext* ctx) { OrPersistent(ctx)->r[3] = 0; }

void VIConfigure_HLE_80057680(CpuContext* ctx) {
  const uint32_t modeAddr = ctx != nullptr ? ctx->r[3] : 0;
  GXRenderModeObj mode;
  if (ctx == nullptr || !ReadRenderMode(modeAddr, mode)) {
    ViLog("VIConfigure: invalid GXRenderModeObj pointer 0x{:x}", modeAddr);
    if (ctx != nullptr) ctx->r[3] = 0;
    return;
  }
  {
    std::lock_guard lock(g_viMutex);
    InitializeLocked();
    StageRenderModeLocked(mode);
  }
  ActiveFrameHooks().configureRenderMode(&mode);
  ctx->r[3] = 0;
}

void VIFlush_HLE_800580b0(CpuContext* ctx) {
  {
    std::lock_guard lock(g_viMutex);
    InitializeLocked();
    if (g_vi.nextXfb == 0) {
      const uint32_t named = ReadWordOrZero(kGuestNextXfbWord);
      g_vi.nextXfb = named != 0 ? named : ReadWordOrZero(kGuestXfbShadowWord);
    }
    g_vi.flushPending = true;
  }
  OrPersistent(ctx)->r[3] = 0;
}

void VISetNextFrameBuffer_HLE_800581d0(CpuContext* ctx) {
  std::lock_guard lock(g_viMutex);
  InitializeLocked();
  g_vi.nextXfb = ctx != nullptr ? ctx->r[3] : 0;
  WriteGuestStateLocked();
  if (ctx != nullptr) ctx->r[3] = 0;
}

void VIGetNextFrameBuffer_HLE_80058240(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  uint32_t nextXfb;
  {
    std::lock_guard lock(g_viMutex);
    InitializeLocked();
    nextXfb = g_vi.nextXfb;
  }
  // The retraces use r3 as scratch: the answer goes in after them.
  AdvanceDueRetraces(ctx, kQueryRetraceLimit, true);
  ctx->r[3] = nextXfb;
}

void VISetBlack_HLE_80058250(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  {
    std::lock_guard lock(g_viMutex);
    InitializeLocked();
    g_vi.pendingBlack = ctx->r[3] != 0;
  }
  ctx->r[3] = 0;
}

void VIGetRetraceCount_HLE_800582d0(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const uint32_t count = RetraceCount();
  AdvanceDueRetraces(ctx, kQueryRetraceLimit, true);
  ctx->r[3] = count;
}

void VIGetCurrentLine_HLE_800582e0(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  uint32_t fbHeight;
  int64_t periodUs;
  GuestClock::TimePoint lastRetrace;
  {
    std::lock_guard lock(g_viMutex);
    InitializeLocked();
    fbHeight = g_vi.fbHeight;
    periodUs = g_vi.periodUs;
    lastRetrace = g_vi.lastRetrace;
  }
  const GuestClock::TimePoint now = GuestClock::SchedulingNow();
  uint32_t line = 0;
  if (fbHeight != 0 && periodUs > 0) {
    // A forced retrace can lie ahead of now: the beam is then at the top.
    const int64_t elapsedUs = std::max<int64_t>((now - lastRetrace).count() / 1000, 0);
    const uint64_t scanned = static_cast<uint64_t>(elapsedUs) * fbHeight / static_cast<uint64_t>(periodUs);
    line = static_cast<uint32_t>(std::min<uint64_t>(scanned, fbHeight - 1));
  }
  ctx->r[3] = line;
}

void VIWaitForRetrace_HLE_800570f0(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  if (!Fiber::GuestFiberManager::IsInitialized()) {
    WaitForRetraceWithoutParking(ctx);
    ctx->r[3] = 0;
    return;
  }
  const uint32_t level = OS__DisableInterrupts_8004af10();
  const uint32_t noted = RetraceCount();
  while (RetraceCount() == noted) {
    ctx->r[3] = kRetraceQueue;
    OSSleepThread_HLE_8004ee20(ctx);
    // A sleep that could not park (rescheduling disabled) produces the retrace itself rather than spin.
    if (RetraceCount() == noted && !WaitForRetraceWithoutParking(ctx)) break;
  }
  OS__RestoreInterrupts_8004af50(level);
  ctx->r[3] = 0;
}
}
