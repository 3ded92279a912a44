// BP loads from the gather pipe on a running renderer, in a child process each: they wait for the GPU lock and the
// frame the worker opens, as the GX setters' loads do, and keep their order with those loads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "../../../../tessera/tests/renderer_session.h"
#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_fifo_decoder.h"
#include "hle/vi/renderer_frame.h"
#include "live_gx_bridge.h"
#include "support/death_test_style.h"
#include "support/live_gx_renderer.h"
#include "tessera/entry/gx.h"
#include "tessera/frame/frame.h"
#include "tessera/gx/gx_state.h"

namespace {
using tessera::gx::g_gxState;

constexpr uint8_t kBlendMode = 0x41;

void StartRenderer() {
  test_support::StartLiveGxRenderer();
  GXInit(nullptr, 0);
}

void PipeBp(uint8_t reg, uint32_t value) {
  GxBridge::PipeWrite8(0x61);
  GxBridge::PipeWrite32(uint32_t{reg} << 24 | (value & 0xFFFFFF));
}

void PipeCp(uint8_t reg, uint32_t value) {
  GxBridge::PipeWrite8(0x08);
  GxBridge::PipeWrite8(reg);
  GxBridge::PipeWrite32(value);
}

// One triangle of U8 positions through the pipe.
void PipeTriangle() {
  PipeCp(0x50, 1u << 9);  // position direct
  PipeCp(0x70, 0x1);      // format 0: position XYZ, U8
  GxBridge::PipeWrite8(0x90);
  GxBridge::PipeWrite16(3);
  constexpr uint8_t kVertices[9] = {0, 0, 0, 200, 0, 0, 0, 200, 0};
  for (const uint8_t byte : kVertices) GxBridge::PipeWrite8(byte);
}

// Scissor corners and offset that differ from frame to frame, so that the shadow lets every load through.
void PipeScissorLoads(uint32_t frame, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t step = (frame + i) % 64;
    PipeBp(0x20, (342 + step) | (342 + step) << 12);
    PipeBp(0x21, (800 - step) | (900 - step) << 12);
    PipeBp(0x59, (171 + step % 4) | (171 + step % 4) << 10);
  }
}

bool Blend(uint32_t value) { return (g_gxState.bpRegisters[kBlendMode] & 0xFFFFFF) == value; }

[[noreturn]] void LoadWhileTheGpuLockIsHeld() {
  StartRenderer();
  const GxBridge::GxApi& gx = GxBridge::Gx();
  gx.setBlendMode(1, 4, 5, 0);
  gx.drawDone();
  const uint32_t setterValue = g_gxState.bpRegisters[kBlendMode] & 0xFFFFFF;
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread worker([&] {
    std::lock_guard lock(tessera::renderer_gpu_mutex());
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  PipeBp(kBlendMode, 0x0000A5);
  const bool appliedUnderTheLock = Blend(0x0000A5);
  release = true;
  worker.join();
  if (appliedUnderTheLock) gx_live::Exit(1, "the load changed the GX state while another thread held the GPU lock");
  // The setters' order: a pipe load after a setter's load wins, and one before it loses.
  gx.setBlendMode(1, 4, 5, 0);
  PipeBp(kBlendMode, 0x00005A);
  gx.drawDone();
  if (!Blend(0x00005A)) gx_live::Exit(1, "a setter's earlier load overwrote the pipe's later one");
  PipeBp(kBlendMode, 0x0000C3);
  gx.setBlendMode(1, 4, 5, 0);
  gx.drawDone();
  if (!Blend(setterValue)) gx_live::Exit(1, "the pipe's earlier load overwrote a setter's later one");
  gx_live::Exit(0, "the loads waited for the lock and kept their order");
}

// Hundreds of frames: a triangle, the frame's end, scissor loads while the worker seals, the next begin (which
// returns while the worker still opens the frame) and more loads while the worker is busy (a bounded number: each
// reaches the frame as a scissor command).
[[noreturn]] void LoadAcrossFrameWorkerHandOffs() {
  StartRenderer();
  constexpr uint32_t kFrames = 700;
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    if (!tessera_begin_frame()) gx_live::Exit(3, "a frame did not begin");
    g_tesseraFrameActive = true;
    uint32_t step = frame;
    const uint32_t last = frame + 2048;
    do {
      PipeScissorLoads(step++, 4);
    } while (step < last && !tessera_wait_for_frame_worker_for(0));
    PipeTriangle();
    tessera_end_frame();
    g_tesseraFrameActive = false;
    PipeScissorLoads(step, 64);
  }
  // The worker keeps the last frame until the next begin.
  if (!tessera_begin_frame()) gx_live::Exit(3, "a frame did not begin");
  tessera_wait_for_frame_worker();
  gx_live::Exit(0, "every frame was sealed and begun");
}

TEST(GxPipeFrameWorkerTest, PipeBpLoadsWaitForTheGpuLockAndKeepTheirOrderWithTheSetters) {
  if (!tessera::testing::HasDisplay()) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(LoadWhileTheGpuLockIsHeld(), testing::ExitedWithCode(0), "waited for the lock and kept their order");
}

TEST(GxPipeFrameWorkerTest, PipeBpLoadsRaceNoFrameWorkerHandOff) {
  if (!tessera::testing::HasDisplay()) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(LoadAcrossFrameWorkerHandOffs(), testing::ExitedWithCode(0), "every frame was sealed and begun");
}
}  // namespace
