// GX render pipelines: the pipeline of a configuration, its handle, and the shader modules they share.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <stdexcept>

#include "tessera/core/array_ref.h"
#include "tessera/pipelines/pipeline.h"

namespace tessera::gx {
// A configuration value that no pipeline can be built for.
class InvalidPipelineConfig : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The pipeline on the shared GX layout; throws InvalidPipelineConfig for an unknown depth function, blend mode,
// blend factor or cull mode.
WGPURenderPipeline build_pipeline(const PipelineConfig& config, ArrayRef<WGPUVertexBufferLayout> vertexBuffers,
                                  WGPUShaderModule module, const char* label);
// Whether every fixed-function value of a stored configuration is one a pipeline can be built for.
bool is_valid_pipeline_config(const PipelineConfig& config);
// The "GX Pipeline" of a configuration, or null when it cannot be created (logged). Any thread.
WGPURenderPipeline create_pipeline(const PipelineConfig& config);
// Empties the shader-module cache; waiters keep the entry they wait on.
void clear_shader_module_cache();
// Modules built since the process started; equal shader configurations share one.
uint64_t built_shader_module_count();
// Modules the cache holds now.
size_t cached_shader_module_count();
// Trims the cache to its bounds, idle modules among them.
void trim_shader_module_cache();
}  // namespace tessera::gx

namespace tessera::gfx {
// The handle of the configuration's pipeline, queued for compilation on first sight.
uint64_t pipeline_ref(const gx::PipelineConfig& config);
}  // namespace tessera::gfx
