// The GX bridge on a running renderer, for a child process of its own (the renderer and its window stay out of
// the other tests): guest memory, the guest's GX start, frames opened and finished as the game's retrace does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "../../../../tessera/tests/renderer_session.h"
#include "hle/gx/gx_fifo_decoder.h"
#include "hle/gx/gx_init.h"
#include "hle/vi/renderer_frame.h"
#include "memory/gather_pipe.h"
#include "support/live_gx_renderer.h"
#include "tessera/frame/frame.h"

namespace gx_live {
inline constexpr uint32_t kFifoBase = 0x80600000;
inline constexpr uint32_t kFifoSize = 0x40000;

// Ends the child with `code` and a line on standard error (what its death test matches).
[[noreturn]] inline void Exit(int code, const char* line) {
  std::fputs(line, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(code);
}

// The renderer started, guest memory made, the guest's GXInit done and a frame open; ends the child otherwise.
inline void Start() {
  test_support::StartLiveGxRenderer();
  // The test binary's pipe goes to a recorder: here it reaches the bridge.
  GatherPipe::InstallSink({&GxBridge::PipeWrite8, &GxBridge::PipeWrite16, &GxBridge::PipeWrite32,
                           &GxBridge::PipeWriteFloat, &GxBridge::PipeWriteBurst});
  GX__Init_80031de0(kFifoBase, kFifoSize);
  tessera_begin_frame();
  g_tesseraFrameActive = true;
}

// The open frame ended and the next begun, as the retrace does.
inline void NextFrame() {
  tessera_end_frame();
  tessera_begin_frame();
}

// The open frame ended, and the worker has encoded and submitted it (a validation error is fatal by then).
inline void Finish() {
  tessera_end_frame();
  tessera_begin_frame();
  tessera_wait_for_frame_worker();
  tessera_end_frame();
  tessera_begin_frame();
  tessera_wait_for_frame_worker();
}

// The renderer's warnings and errors so far on standard error, to see why a child failed.
inline void PrintWarnings() {
  const std::lock_guard lock(tessera::testing::CapturedLinesMutex());
  for (const tessera::testing::LogLine& line : tessera::testing::CapturedLines()) {
    if (line.level >= LOG_WARNING) std::fprintf(stderr, "[%s] %s\n", line.module.c_str(), line.message.c_str());
  }
}

// Whether the renderer logged a line containing `text`.
inline bool Logged(std::string_view text) {
  const std::lock_guard lock(tessera::testing::CapturedLinesMutex());
  for (const tessera::testing::LogLine& line : tessera::testing::CapturedLines()) {
    if (line.message.find(text) != std::string::npos) return true;
  }
  return false;
}
}  // namespace gx_live
