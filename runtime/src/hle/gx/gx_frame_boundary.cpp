// The display copy as the frame boundary, the frame start with its retry, and the synchronisation overrides.
#include "hle/gx/gx_frame_boundary.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "hle/gx/display_copy_capture.h"
#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_data_block.h"
#include "hle/gx/gx_guest_pointer.h"
#include "hle/vi/display_frames.h"
#include "hle/vi/renderer_frame.h"
#include "hle/vi/vi_frame_hooks.h"
#include "hle/vi/vi_retrace.h"
#include "memory/memory.h"

namespace GxData {
uint32_t BlockAddress() { return Memory::Read32(kBlockPointer); }

void ClearSyncField() {
  UpdateBlock([](uint32_t block) { Memory::Write16(block + kSyncField, 0); });
}
}  // namespace GxData

namespace {
// Runs a guest-memory update whose faults the console library would never see.
template <typename Update>
void SwallowingFaults(Update update) {
  try {
    update();
  } catch (const std::exception&) {
  }
}
}  // namespace

void BeginNextTesseraFrameWithRetry(uint32_t milliseconds) {
  static uint32_t s_beginExpiredLogCount = 0;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  uint32_t attempts = 0;
  while (Clock::now() < deadline) {
    ViHle::ActiveFrameHooks().pumpEvents();
    ViHle::BeginRendererFrame();
    if (g_tesseraFrameActive) return;
    ++attempts;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (GxBridge::LogsExpiredBegin(s_beginExpiredLogCount)) {
    std::fprintf(stderr, "[gx] BeginTesseraFrame retry EXPIRED after %u attempts; frame remains inactive (n=%u)\n",
                 attempts, s_beginExpiredLogCount + 1);
  }
  ++s_beginExpiredLogCount;
}

extern "C" void GX__CopyDisp_800363b0(uint32_t destination, uint32_t clear) {
  EnsureTesseraFrameActive();
  const GxBridge::GxApi& gx = GxBridge::Gx();
  gx.drawDone();
  // The destination names the copy; nothing is read through it.
  gx.copyDisp(GxBridge::GuestPointer(destination, 0), clear != 0);
  ++g_gxFrameCount;
  GxBridge::CaptureIfRequested(g_gxFrameCount);
  VI_HLE_SetXfbReady(destination);
  gx.waitForFrameWorker();
  ViHle::ActiveFrameHooks().drawOverlay();
  VI_HLE_PresentFrame(true, true);
}

extern "C" void GX__DrawDone_800350e0() {
  SwallowingFaults([] { Memory::Write8(GxData::kDrawDone, 0); });
  GxBridge::Gx().drawDone();
  // The GPU is done for the game: the copies it may read now are in guest RAM.
  GxBridge::Gx().flushEfbCopiesToRam();
  GX__FinishInterruptHandler_80035460();
}

extern "C" void GX__FinishInterruptHandler_80035460() {
  SwallowingFaults([] {
    const uint32_t block = GxData::BlockAddress();
    if (block != 0) Memory::Write16(block + GxData::kPeFlags, Memory::Read16(block + GxData::kPeFlags) | 8);
    Memory::Write8(GxData::kDrawDone, 1);
  });
}

extern "C" void GX__PixModeSync_800351b0() {
  GxData::ClearSyncField();
  GxBridge::Gx().pixModeSync();
}

extern "C" void GX__SetDrawSync_80035020(uint32_t) { GX__SetDrawSync_800353bc(); }

extern "C" void GX__SetDrawSync_800353bc() {
  // The token marks the GPU's progress for the game: the copies before it are in guest RAM.
  GxBridge::Gx().flushEfbCopiesToRam();
  GxData::UpdateBlock([](uint32_t block) {
    if (Memory::Read32(block + GxData::kDirtyState) != 0) GX__SetDirtyState_80035550();
    Memory::Write16(block + GxData::kSyncField, 0);
  });
}

extern "C" void GX__SetDirtyState_80035550() {
  if (const uint32_t block = GxData::BlockAddress(); block != 0) Memory::Write32(block + GxData::kDirtyState, 0);
}

extern "C" void GX__Flush_80034c50() { GxBridge::Gx().flush(); }
