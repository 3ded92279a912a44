// The GX bridge's test bed: clean guest memory and bridge state, an open renderer frame, the recording GX stand-in
// and recording frame hooks (a retrace that GXBegin's timing pump produces never waits on the real window's
// events); helpers write the gather pipe as the guest's stores do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../os/guest_os_fixture.h"
#include "../vi/vi_fixture.h"
#include "hle/gx/gx_display_list_push.h"
#include "hle/gx/gx_display_list_record.h"
#include "hle/gx/gx_fifo_decoder.h"
#include "hle/gx/gx_gpu_read.h"
#include "hle/gx/hle_gx_state.h"
#include "hle/vi/renderer_frame.h"
#include "support/gx_api_recorder.h"

class GxBridgeTest : public GuestOsTest {
 public:
  void SetUp() override {
    GuestOsTest::SetUp();
    g_hleGxState = {};
    g_dlRecordState = {};
    GxBridge::g_appliedVtxState = {};
    GxBridge::ClearPipeStage();
    GxBridge::ResetPipeWarnings();
    GxBridge::ResetUnreadableReports();
    ResetDisplayListRecordWarnings();
    g_alphaCompareValid = true;
    g_tesseraFrameActive = true;
    g_tesseraFrameHadWork = false;
  }
  void TearDown() override { ViTesting::ResetFrameCycle(); }

  static void W8(uint32_t v) { GxBridge::PipeWrite8(v); }
  static void W16(uint32_t v) { GxBridge::PipeWrite16(v); }
  static void W32(uint32_t v) { GxBridge::PipeWrite32(v); }
  static void Burst(const std::vector<uint8_t>& bytes) {
    GxBridge::PipeWriteBurst(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // A CP register load as the SDK writes it: opcode byte, register byte, value word.
  static void Cp(uint8_t reg, uint32_t value) {
    W8(0x08);
    W8(reg);
    W32(value);
  }
  static std::vector<std::string> Calls() { return GxRecorder::WithoutLayout(); }

  GxRecorder::ScopedRecordingGx gx_;
  ViHle::ScopedFrameHooks hooks_{ViTesting::kRecordingHooks};
};
