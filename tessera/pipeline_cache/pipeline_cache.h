// Render pipelines by a stable 64-bit handle of their configuration: requests, and the frame encoder's lookups.
#pragma once

#include <webgpu/webgpu.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "tessera/frame/draw_records.h"
#include "tessera/pipelines/pipeline_handle.h"

extern "C" {
void tessera_set_skip_unready_pipelines(bool skip);
bool tessera_get_skip_unready_pipelines();
int tessera_get_queued_pipeline_count();
}

namespace tessera::gfx {
// Builds the pipeline of one configuration; it owns a copy of that configuration.
using PipelineCreator = std::function<WGPURenderPipeline()>;

// The handle of the configuration; its pipeline is made on first request.
uint64_t find_pipeline(ShaderType type, const void* config, size_t size, PipelineCreator create);
template <typename Config>
uint64_t find_pipeline(ShaderType type, const Config& config, PipelineCreator create) {
  return find_pipeline(type, &config, sizeof(Config), std::move(create));
}

// Marks the pipeline used by the frame being recorded; false when it is neither compiled nor queued (it was
// evicted, and a draw must request it again).
bool touch_pipeline(uint64_t handle);
// Pipelines compiled and cached now.
size_t compiled_pipeline_count();
// The frame being recorded, from any thread.
uint32_t recording_frame();
// The compiled pipeline, without waiting; false when it is not there.
bool try_pipeline(uint64_t handle, WGPURenderPipeline& pipeline);
// Waits for the pipeline; one that can no longer appear is fatal.
bool wait_pipeline(uint64_t handle, WGPURenderPipeline& pipeline);
// Waits for the pipeline of a persistent pass's draw; false (the draw is dropped) when it can no longer appear.
bool wait_pipeline_for_persistent_pass(uint64_t handle, WGPURenderPipeline& pipeline);
// Sets the draw's pipeline unless it is `current`; false (skip the draw) when it is not ready and may be skipped.
bool bind_pipeline(uint64_t handle, WGPURenderPassEncoder pass, uint64_t& current, bool persistent);

void begin_pipeline_frame();
void end_pipeline_frame();
void set_skip_unready_pipelines(bool skip);
bool skip_unready_pipelines();
uint32_t queued_pipeline_count();
void initialize_pipeline_cache();
void shutdown_pipeline_cache();
}  // namespace tessera::gfx
