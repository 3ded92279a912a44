// Stand-in pipeline cache until the compile workers and the cache database land: every pipeline is made on the
// thread that first requests it, so nothing is ever queued.
#include "tessera/pipeline_cache.h"


#include <atomic>
#include <mutex>
#include <unordered_map>

#include "tessera/common.h"
#include "tessera/logging.h"

namespace tessera::gfx {
namespace {
// Maps a handle, computed from the shader type and config bytes, to a render pipeline.
// find_pipeline creates and stores the pipeline before it returns the handle, so the try and wait
// functions are plain lookups that differ only in how they treat a miss. One mutex guards the map,
// which owns the pipelines until shutdown_pipeline_cache.
constexpr Module Log{"tessera::gfx::pipeline_cache"};

std::mutex g_pipelineMutex;
std::unordered_map<uint64_t, WGPURenderPipeline> g_pipelines;
bool g_skipUnreadyGxPipelines = false;

// Hands out the map's own pipeline without adding a reference, so callers must not release it.
bool FindCompiled(uint64_t handle, WGPURenderPipeline& pipeline) {
  std::lock_guard lock(g_pipelineMutex);
  const auto found = g_pipelines.find(handle);
  if (found == g_pipelines.end()) return false;
  pipeline = found->second;
  return true;
}
}  // namespace

uint64_t find_pipeline(ShaderType type, const void* config, size_t size, PipelineCreator create) {
  const uint64_t handle = pipeline_handle(type, config, size);
  {
    std::lock_guard lock(g_pipelineMutex);
    if (g_pipelines.contains(handle)) return handle;
  }
  // Made outside the lock; a request that raced this one keeps the first pipeline.
  WGPURenderPipeline pipeline = create();
  std::lock_guard lock(g_pipelineMutex);
  // emplace leaves an existing entry alone, so handles already given out keep their pipeline and
  // the losing thread releases its own. A null result is stored too and is not retried.
  if (g_pipelines.emplace(handle, pipeline).second) {
    std::atomic_ref(g_stats.createdPipelines).fetch_add(1);
  } else if (pipeline != nullptr) {
    wgpuRenderPipelineRelease(pipeline);
  }
  return handle;
}

bool try_pipeline(uint64_t handle, WGPURenderPipeline& pipeline) { return FindCompiled(handle, pipeline); }

// Does not block: a miss means the handle did not come from find_pipeline or the cache was shut
// down since.
bool wait_pipeline(uint64_t handle, WGPURenderPipeline& pipeline) {
  if (FindCompiled(handle, pipeline)) return true;
  Log.fatal("Pipeline 0x{:x} is unavailable at its ordered draw boundary", handle);
}

bool wait_pipeline_for_persistent_pass(uint64_t handle, WGPURenderPipeline& pipeline) {
  if (FindCompiled(handle, pipeline)) return true;
  Log.error("Pipeline 0x{:x} is unavailable for a persistent resolve pass; dropping its draw", handle);
  return false;
}

void begin_pipeline_frame() {}
void end_pipeline_frame() {}
void set_skip_unready_pipelines(bool skip) { g_skipUnreadyGxPipelines = skip; }
bool skip_unready_pipelines() { return g_skipUnreadyGxPipelines; }
uint32_t queued_pipeline_count() { return 0; }
void initialize_pipeline_cache() {}

// Handles obtained earlier no longer resolve after this, until find_pipeline makes their pipelines
// again.
void shutdown_pipeline_cache() {
  std::lock_guard lock(g_pipelineMutex);
  for (auto& [handle, pipeline] : g_pipelines) {
    if (pipeline != nullptr) wgpuRenderPipelineRelease(pipeline);
  }
  g_pipelines.clear();
  std::atomic_ref(g_stats.queuedPipelines).store(0);
  std::atomic_ref(g_stats.createdPipelines).store(0);
}
}  // namespace tessera::gfx

void tessera_set_skip_unready_pipelines(bool skip) { tessera::gfx::set_skip_unready_pipelines(skip); }
bool tessera_get_skip_unready_pipelines() { return tessera::gfx::skip_unready_pipelines(); }
int tessera_get_queued_pipeline_count() { return static_cast<int>(tessera::gfx::queued_pipeline_count()); }
