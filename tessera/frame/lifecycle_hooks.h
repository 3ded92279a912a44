// The higher folders' steps in the frame's lifecycle: the GX state, copies, pipelines and replacements start and
// stop with the renderer and follow its batches. The entry points fill these at start-up; until then each does
// nothing.
#pragma once

#include <webgpu/webgpu.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "tessera/frame/draw_records.h"

namespace tessera::gfx {
struct LifecycleHooks {
  // After the renderer's staging and static bind groups exist.
  void (*initialize)() = [] {};
  // Before the renderer releases its passes, caches and staging.
  void (*shutdown)() = [] {};
  // At the end of each batch begin, once its first pass and viewport are recorded.
  void (*begin_batch)() = [] {};
  // When a batch ends or is thrown away.
  void (*end_batch)() = [] {};
  // Before a frame being recorded is thrown away.
  void (*abort_frame)() = [] {};
  // After every queue submission of frame work, before instance events are processed.
  void (*after_submit)() = [] {};
  // Sets a draw's pipeline unless it is `current`; false (skip the draw) when it is not ready and may be skipped.
  bool (*bind_pipeline)(uint64_t handle, WGPURenderPassEncoder pass, uint64_t& current, bool persistent) =
      [](uint64_t, WGPURenderPassEncoder, uint64_t&, bool) { return false; };
  // The handle of the pipeline for `size` bytes of configuration, queued through `create` when it is new.
  uint64_t (*find_pipeline)(ShaderType type, const void* config, size_t size,
                            std::function<WGPURenderPipeline()> create) =
      [](ShaderType, const void*, size_t, std::function<WGPURenderPipeline()>) { return uint64_t{0}; };
};

inline LifecycleHooks& lifecycle_hooks() {
  static LifecycleHooks hooks;
  return hooks;
}
}  // namespace tessera::gfx
