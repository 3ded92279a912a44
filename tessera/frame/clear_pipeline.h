// EFB clears as draws: one full-target triangle coloured by the blend constant, its depth from a uniform.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>

#include "tessera/frame/draw_records.h"

namespace tessera::gfx::clear {
inline constexpr uint32_t kPipelineConfigVersion = 3;

// Zero-filled, so the record hashes the same in every run.
PipelineConfig pipeline_config(uint32_t msaaSamples, bool colorUpdate, bool alphaUpdate, bool depthUpdate);
// Null when the device refuses it (logged): its clears are then skipped.
WGPURenderPipeline create_pipeline(const PipelineConfig& config);
// `currentPipeline` is the pass's bound-pipeline word, shared with its GX draws.
void render(const DrawData& draw, WGPURenderPassEncoder pass, uint32_t width, uint32_t height,
            uint64_t& currentPipeline);
}  // namespace tessera::gfx::clear
