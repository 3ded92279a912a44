// The pipeline cache: handles at once, pipelines from a pool of compile workers (or at frame end without one),
// and the frame encoder's tries and waits.
#include "tessera/pipeline_cache/pipeline_cache.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "tessera/core/cache_budget.h"
#include "tessera/core/logging.h"
#include "tessera/frame/clear_pipeline.h"
#include "tessera/frame/common.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/gpu_cache.h"
#include "tessera/pipeline_cache/gx_pipeline.h"
#include "tessera/pipeline_cache/pipeline_cache_db.h"

namespace tessera::gfx {
namespace {
constexpr Module Log{"tessera::gfx::pipeline_cache"};
constexpr uint32_t kMaxWorkers = 22;
constexpr uint32_t kMaxBackgroundCompiles = 22;
constexpr size_t kQueueLimit = 512;
constexpr uint32_t kCompilesPerFrameEnd = 5;

// A null pipeline is one whose creation failed: its draws are skipped.
struct CachedPipeline {
  WGPURenderPipeline pipeline;
  uint32_t firstFrame;
  uint32_t lastUsedFrame;  // the last frame whose recording requested or touched it
};

struct PendingPipeline {
  uint64_t handle;
  uint32_t firstFrame;
  PipelineCreator create;
};

std::mutex g_pipelineMutex;
std::condition_variable g_pipelineCv;
absl::flat_hash_map<uint64_t, CachedPipeline> g_pipelines;
std::deque<PendingPipeline> g_priorityPipelines;
std::deque<PendingPipeline> g_backgroundPipelines;
absl::flat_hash_set<uint64_t> g_pendingPipelines;
uint32_t g_activeBackgroundPipelineWorkers = 0;
bool g_pipelineThreadEnd = false;

bool g_hasPipelineThread = false;
std::vector<std::thread> g_pipelineThreads;
std::atomic<bool> g_pipelineFrameActive{false};
// The frame being recorded, for the compile workers: a pipeline compiled now was requested by this frame or one
// not long before, so it counts as used by it.
std::atomic<uint32_t> g_recordingFrame{0};
uint32_t g_pipelinesPerFrame = 0;
std::atomic<bool> g_skipUnreadyGxPipelines{false};
std::chrono::steady_clock::time_point g_prewarmStart;
uint32_t g_prewarmCount = 0;
std::atomic<bool> g_prewarmActive{false};
// Entries turn idle, and bounds may be lowered, without any insertion: a frame's begin trims both caches when they
// are over their bounds, and every kIdleTrimPeriod frames for their idle parts.
// Evicted pipelines free the driver's memory on the compile workers' heaps, which keep it: that trim hands it back.
constexpr uint32_t kIdleTrimPeriod = 16;
std::atomic<bool> g_evictedSinceHeapTrim{false};
uint32_t g_lastIdleTrimFrame = 0;

std::atomic_ref<uint32_t> QueuedCounter() { return std::atomic_ref(g_stats.queuedPipelines); }
std::atomic_ref<uint32_t> CreatedCounter() { return std::atomic_ref(g_stats.createdPipelines); }

// Under the lock: the least recently used pipelines go once the cache, or its idle part, holds more than its
// bound. Draws refer to pipelines by handle until their frame is encoded, and the frame worker encodes the previous
// frame while the next one records: only a pipeline neither of them used may go. A later request compiles it again.
void TrimCompiled() {
  const CacheBudget& budget = cache_budgets().pipelines;
  if (g_pipelines.size() <= budget.entries && (budget.idleEntries == 0 || g_pipelines.size() <= budget.idleEntries)) {
    return;
  }
  const uint32_t frame = g_recordingFrame.load();
  std::vector<LruCandidate> candidates;
  std::vector<uint64_t> handles;
  for (const auto& [handle, cached] : g_pipelines) {
    // Signed: a touch during the seal may already carry the next frame's number.
    const int32_t age = static_cast<int32_t>(frame - cached.lastUsedFrame);
    candidates.push_back({cached.lastUsedFrame, 0, nullptr, age >= 2, age >= static_cast<int32_t>(kIdleFrames)});
    handles.push_back(handle);
  }
  for (const size_t victim : pick_lru_victims(candidates, budget)) {
    const auto found = g_pipelines.find(handles[victim]);
    if (found->second.pipeline != nullptr) wgpuRenderPipelineRelease(found->second.pipeline);
    g_pipelines.erase(found);
    g_evictedSinceHeapTrim = true;
  }
}

// Under the lock: keeps the first pipeline made for a handle and releases a later one.
void InsertCompiled(uint64_t handle, WGPURenderPipeline pipeline, uint32_t firstFrame) {
  const auto [at, inserted] =
      g_pipelines.try_emplace(handle, CachedPipeline{pipeline, firstFrame, g_recordingFrame.load()});
  if (inserted) {
    CreatedCounter().fetch_add(1);
    TrimCompiled();
    return;
  }
  at->second.firstFrame = std::min(at->second.firstFrame, firstFrame);
  if (pipeline != nullptr) wgpuRenderPipelineRelease(pipeline);
}

// Under the lock: takes the handle's entry out of whichever queue holds it.
void RemoveQueued(uint64_t handle) {
  for (std::deque<PendingPipeline>* queue : {&g_priorityPipelines, &g_backgroundPipelines}) {
    const auto found = std::find_if(queue->begin(), queue->end(), [&](const auto& e) { return e.handle == handle; });
    if (found == queue->end()) continue;
    queue->erase(found);
    g_pendingPipelines.erase(handle);
    QueuedCounter().fetch_sub(1);
    return;
  }
}

// Under the lock: the queued entry of the handle; a background entry moves to the priority queue during a frame.
PendingPipeline* TouchPendingPipeline(uint64_t handle) {
  const auto matches = [&](const PendingPipeline& e) { return e.handle == handle; };
  if (auto found = std::find_if(g_priorityPipelines.begin(), g_priorityPipelines.end(), matches);
      found != g_priorityPipelines.end()) {
    return &*found;
  }
  const auto found = std::find_if(g_backgroundPipelines.begin(), g_backgroundPipelines.end(), matches);
  if (found == g_backgroundPipelines.end()) return nullptr;
  if (!g_pipelineFrameActive) return &*found;
  g_priorityPipelines.push_back(std::move(*found));
  g_backgroundPipelines.erase(found);
  g_pipelineCv.notify_all();
  return &g_priorityPipelines.back();
}

// Runs the creator on this thread; the lock is released meanwhile.
void CompileSynchronously(std::unique_lock<std::mutex>& lock, uint64_t handle, uint32_t frame,
                          const PipelineCreator& create) {
  lock.unlock();
  WGPURenderPipeline pipeline = create();
  lock.lock();
  RemoveQueued(handle);
  InsertCompiled(handle, pipeline, frame);
  lock.unlock();
  g_pipelineCv.notify_all();
}

void FinishPrewarm() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             g_prewarmStart);
  webgpu::serialize_pipeline_caches();
  const webgpu::BlobCacheStats blobs = webgpu::blob_cache_stats();
  Log.info("Pipeline prewarm finished: {} pipelines in {:.1f} s (Dawn blob cache: {}/{} hits, {} stores, {:.1f} MiB "
           "loaded)",
           g_prewarmCount, static_cast<double>(elapsed.count()) / 1000.0, blobs.hits, blobs.lookups, blobs.stores,
           static_cast<double>(blobs.hitBytes) / static_cast<double>(1 << 20));
}

void CompilePendingPipeline(PendingPipeline& entry) {
  WGPURenderPipeline pipeline = entry.create();
  uint32_t queuedBefore = 0;
  {
    std::lock_guard lock(g_pipelineMutex);
    InsertCompiled(entry.handle, pipeline, entry.firstFrame);
    g_pendingPipelines.erase(entry.handle);
    // Counted before the waiters wake, so that they see the count without this entry.
    queuedBefore = QueuedCounter().fetch_sub(1);
  }
  g_pipelineCv.notify_all();
  if (queuedBefore == 1 && g_prewarmActive.exchange(false)) FinishPrewarm();
}

void PipelineWorker() {
  std::unique_lock lock(g_pipelineMutex);
  for (;;) {
    std::optional<PendingPipeline> job;
    bool background = false;
    if (!g_priorityPipelines.empty()) {
      if (g_pipelineThreadEnd) return;
      job.emplace(std::move(g_priorityPipelines.front()));
      g_priorityPipelines.pop_front();
    } else if (!g_backgroundPipelines.empty() &&
               (g_activeBackgroundPipelineWorkers < kMaxBackgroundCompiles || g_pipelineThreadEnd)) {
      if (g_pipelineThreadEnd) return;
      job.emplace(std::move(g_backgroundPipelines.front()));
      g_backgroundPipelines.pop_front();
      ++g_activeBackgroundPipelineWorkers;
      background = true;
    } else {
      if (g_pipelineThreadEnd) return;
      g_pipelineCv.wait(lock);
      continue;
    }
    lock.unlock();
    CompilePendingPipeline(*job);
    job.reset();
    lock.lock();
    if (background) {
      --g_activeBackgroundPipelineWorkers;
      lock.unlock();
      g_pipelineCv.notify_all();
      lock.lock();
    }
  }
}

// Hardware threads minus 2, at least one, at most 22.
uint32_t WorkerCount() {
  const uint32_t threads = std::thread::hardware_concurrency();
  if (threads < 3) return 1;
  return std::min(threads - 2, kMaxWorkers);
}

bool BackendHasWorkers() {
  const WGPUBackendType backend = webgpu::g_backendType;
  return backend != WGPUBackendType_WebGPU && backend != WGPUBackendType_OpenGL &&
         backend != WGPUBackendType_OpenGLES;
}

enum class WaitMode { FatalWhenMissing, PromoteAndDrop };

bool WaitPipeline(uint64_t handle, WGPURenderPipeline& pipeline, WaitMode mode) {
  std::unique_lock lock(g_pipelineMutex);
  const auto compiled = [&] { return g_pipelines.find(handle); };
  if (const auto found = compiled(); found != g_pipelines.end()) {
    pipeline = found->second.pipeline;
    return pipeline != nullptr;
  }
  if (g_pendingPipelines.contains(handle)) {
    if (mode == WaitMode::PromoteAndDrop) {
      const auto matches = [&](const PendingPipeline& e) { return e.handle == handle; };
      for (std::deque<PendingPipeline>* queue : {&g_priorityPipelines, &g_backgroundPipelines}) {
        const auto found = std::find_if(queue->begin(), queue->end(), matches);
        if (found == queue->end()) continue;
        PendingPipeline entry = std::move(*found);
        queue->erase(found);
        g_priorityPipelines.push_front(std::move(entry));
        break;
      }
      g_pipelineCv.notify_all();
    }
    g_pipelineCv.wait(lock, [&] {
      return g_pipelines.contains(handle) || !g_pendingPipelines.contains(handle) || g_pipelineThreadEnd;
    });
  }
  if (const auto found = compiled(); found != g_pipelines.end()) {
    pipeline = found->second.pipeline;
    return pipeline != nullptr;
  }
  lock.unlock();
  if (mode == WaitMode::FatalWhenMissing) {
    Log.fatal("Pipeline 0x{:x} is unavailable at its ordered draw boundary", handle);
  }
  Log.error("Pipeline 0x{:x} is unavailable for a persistent resolve pass; dropping its draw", handle);
  return false;
}

void ReleaseAll() {
  std::lock_guard lock(g_pipelineMutex);
  for (auto& [handle, cached] : g_pipelines) {
    if (cached.pipeline != nullptr) wgpuRenderPipelineRelease(cached.pipeline);
  }
  g_pipelines.clear();
  g_priorityPipelines.clear();
  g_backgroundPipelines.clear();
  g_pendingPipelines.clear();
}

// Under no lock: queues the row of a configuration for the database writer.
void PersistPipeline(ShaderType type, uint64_t handle, const void* config, size_t size, uint32_t frame) {
  PipelineCacheWrite write{static_cast<uint8_t>(type), handle, 0, {}, frame};
  std::memcpy(&write.configVersion, config, std::min(size, sizeof(write.configVersion)));
  write.config.append(config, size);
  enqueue_pipeline_cache_write(std::move(write));
}

// A stored configuration whose pipeline cannot be made would fail again at every start: its row goes.
PipelineCreator ForgetRowIfUnbuildable(ShaderType type, uint64_t handle, PipelineCreator create) {
  return [type, handle, create = std::move(create)] {
    WGPURenderPipeline pipeline = create();
    if (pipeline == nullptr) enqueue_pipeline_cache_removal(type, handle);
    return pipeline;
  };
}

// Queues or compiles the pipeline; true when its stored row would change (new, or used at an earlier frame).
bool RequestPipeline(ShaderType type, uint64_t handle, uint32_t frame, bool explicitFrame, bool persist,
                     PipelineCreator create) {
  std::unique_lock lock(g_pipelineMutex);
  const bool frameActive = g_pipelineFrameActive;
  const bool async = type == ShaderType::Gx && frameActive && g_hasPipelineThread;
  const bool skip = async && g_skipUnreadyGxPipelines;
  if (const auto compiled = g_pipelines.find(handle); compiled != g_pipelines.end()) {
    compiled->second.lastUsedFrame = current_frame();
    if (!persist || frame >= compiled->second.firstFrame) return false;
    compiled->second.firstFrame = frame;
    return true;
  }

  if (g_pendingPipelines.contains(handle)) {
    PendingPipeline* entry = TouchPendingPipeline(handle);
    bool lowered = false;
    if (entry != nullptr && frame < entry->firstFrame) {
      entry->firstFrame = frame;
      lowered = true;
    }
    if (!frameActive || async) return lowered;
    CompileSynchronously(lock, handle, frame, create);
    return true;
  }
  if (frameActive && !async) {
    CompileSynchronously(lock, handle, frame, create);
    return true;
  }
  if (!explicitFrame) {
    if (async && g_pendingPipelines.size() >= kQueueLimit && !g_backgroundPipelines.empty()) {
      g_pendingPipelines.erase(g_backgroundPipelines.back().handle);
      g_backgroundPipelines.pop_back();
      QueuedCounter().fetch_sub(1);
    }
    if (g_pendingPipelines.size() >= kQueueLimit && !skip) {
      CompileSynchronously(lock, handle, frame, create);
      return true;
    }
  }
  (async ? g_priorityPipelines : g_backgroundPipelines).push_back({handle, frame, std::move(create)});
  g_pendingPipelines.insert(handle);
  QueuedCounter().fetch_add(1);
  lock.unlock();
  g_pipelineCv.notify_all();
  return true;
}

// `frame` is the first use of a stored entry; without it the request counts for the current frame.
uint64_t FindPipelineImpl(ShaderType type, const void* config, size_t size, PipelineCreator create, bool persist,
                          std::optional<uint32_t> frame) {
  const uint64_t handle = pipeline_handle(type, config, size);
  const uint32_t usedAt = frame.value_or(current_frame());
  if (persist || frame.has_value()) create = ForgetRowIfUnbuildable(type, handle, std::move(create));
  if (RequestPipeline(type, handle, usedAt, frame.has_value(), persist, std::move(create)) && persist) {
    PersistPipeline(type, handle, config, size, usedAt);
  }
  return handle;
}

// How the stored rows of one configuration record are checked and requested.
template <typename Config>
PipelineCacheEntryType StoredEntryType(ShaderType type, uint32_t version, bool (*valid)(const Config&),
                                       WGPURenderPipeline (*create)(const Config&)) {
  const auto decode = [](std::span<const uint8_t> bytes) {
    Config config{};
    std::memcpy(&config, bytes.data(), sizeof(Config));
    return config;
  };
  PipelineCacheEntryType entryType{type, version, sizeof(Config), {}, {}};
  if (valid != nullptr) {
    entryType.validate = [decode, valid](std::span<const uint8_t> bytes) { return valid(decode(bytes)); };
  }
  entryType.request = [decode, type, create](uint64_t, std::span<const uint8_t> bytes, uint32_t firstFrame) {
    const Config config = decode(bytes);
    FindPipelineImpl(type, &config, sizeof(Config), [config, create] { return create(config); }, false, firstFrame);
  };
  return entryType;
}

// Queues every usable stored configuration in the background queue, first use first.
void LoadStoredPipelines() {
  if (!prepare_pipeline_cache_db() || !prune_pipeline_cache(ShaderType::Clear, clear::kPipelineConfigVersion)) return;
  if (!prepare_pipeline_cache_db() || !prune_pipeline_cache(ShaderType::Gx, gx::kPipelineConfigVersion)) return;
  if (!prepare_pipeline_cache_db()) return;
  load_pipeline_cache_entries(StoredEntryType<clear::PipelineConfig>(ShaderType::Clear, clear::kPipelineConfigVersion,
                                                                     nullptr, clear::create_pipeline));
  if (!prepare_pipeline_cache_db()) return;
  load_pipeline_cache_entries(StoredEntryType<gx::PipelineConfig>(
      ShaderType::Gx, gx::kPipelineConfigVersion, gx::is_valid_pipeline_config, gx::create_pipeline));
}
}  // namespace

uint64_t find_pipeline(ShaderType type, const void* config, size_t size, PipelineCreator create) {
  return FindPipelineImpl(type, config, size, std::move(create), true, std::nullopt);
}

bool touch_pipeline(uint64_t handle) {
  std::lock_guard lock(g_pipelineMutex);
  if (const auto found = g_pipelines.find(handle); found != g_pipelines.end()) {
    found->second.lastUsedFrame = current_frame();
    return true;
  }
  return g_pendingPipelines.contains(handle);
}

uint32_t recording_frame() { return g_recordingFrame.load(); }

size_t compiled_pipeline_count() {
  std::lock_guard lock(g_pipelineMutex);
  return g_pipelines.size();
}

bool try_pipeline(uint64_t handle, WGPURenderPipeline& pipeline) {
  std::lock_guard lock(g_pipelineMutex);
  const auto found = g_pipelines.find(handle);
  if (found == g_pipelines.end() || found->second.pipeline == nullptr) return false;
  pipeline = found->second.pipeline;
  return true;
}

bool wait_pipeline(uint64_t handle, WGPURenderPipeline& pipeline) {
  return WaitPipeline(handle, pipeline, WaitMode::FatalWhenMissing);
}

bool wait_pipeline_for_persistent_pass(uint64_t handle, WGPURenderPipeline& pipeline) {
  return WaitPipeline(handle, pipeline, WaitMode::PromoteAndDrop);
}

void begin_pipeline_frame() {
  g_recordingFrame = current_frame();
  const uint32_t frame = g_recordingFrame;
  const bool periodic = frame - g_lastIdleTrimFrame >= kIdleTrimPeriod;
  if (periodic) g_lastIdleTrimFrame = frame;
  {
    std::lock_guard lock(g_pipelineMutex);
    if (periodic || g_pipelines.size() > cache_budgets().pipelines.entries) TrimCompiled();
  }
  if (periodic || gx::cached_shader_module_count() > cache_budgets().shaderModules.entries) {
    gx::trim_shader_module_cache();
  }
  if (periodic && g_evictedSinceHeapTrim.exchange(false)) malloc_trim(0);
  g_pipelineFrameActive = true;
  if (!g_hasPipelineThread) g_pipelinesPerFrame = 0;
}

void end_pipeline_frame() {
  g_pipelineFrameActive = false;
  if (g_hasPipelineThread) return;
  while (g_pipelinesPerFrame < kCompilesPerFrameEnd) {
    std::optional<PendingPipeline> job;
    {
      std::lock_guard lock(g_pipelineMutex);
      std::deque<PendingPipeline>& queue = !g_priorityPipelines.empty() ? g_priorityPipelines : g_backgroundPipelines;
      if (queue.empty()) return;
      job.emplace(std::move(queue.front()));
      queue.pop_front();
    }
    CompilePendingPipeline(*job);
    ++g_pipelinesPerFrame;
  }
}

bool bind_pipeline(uint64_t handle, WGPURenderPassEncoder pass, uint64_t& current, bool persistent) {
  if (handle == current) return true;
  WGPURenderPipeline pipeline = nullptr;
  bool ready = false;
  if (!skip_unready_pipelines()) {
    ready = wait_pipeline(handle, pipeline);
  } else if (persistent) {
    ready = wait_pipeline_for_persistent_pass(handle, pipeline);
  } else {
    ready = try_pipeline(handle, pipeline);
  }
  if (!ready) return false;
  wgpuRenderPassEncoderSetPipeline(pass, pipeline);
  current = handle;
  return true;
}

void set_skip_unready_pipelines(bool skip) { g_skipUnreadyGxPipelines = skip; }
bool skip_unready_pipelines() { return g_skipUnreadyGxPipelines; }
uint32_t queued_pipeline_count() { return QueuedCounter().load(); }

void initialize_pipeline_cache() {
  {
    std::lock_guard lock(g_pipelineMutex);
    g_pipelineThreadEnd = false;
    g_activeBackgroundPipelineWorkers = 0;
  }
  g_pipelineFrameActive = false;
  g_hasPipelineThread = BackendHasWorkers();
  LoadStoredPipelines();
  const uint32_t queued = QueuedCounter().load();
  if (queued != 0) {
    g_prewarmCount = queued;
    g_prewarmStart = std::chrono::steady_clock::now();
    g_prewarmActive = true;
  }
  // The workers start after the accounting, so that a quick prewarm cannot end before it is counted.
  if (g_hasPipelineThread) {
    const uint32_t workers = WorkerCount();
    for (uint32_t i = 0; i < workers; ++i) g_pipelineThreads.emplace_back(PipelineWorker);
    Log.info("Enabled {} priority pipeline compilation workers ({} background prewarm)", workers,
             kMaxBackgroundCompiles);
  }
  if (prepare_pipeline_cache_db()) start_pipeline_cache_writer();
}

void shutdown_pipeline_cache() {
  if (g_hasPipelineThread) {
    {
      std::lock_guard lock(g_pipelineMutex);
      g_pipelineThreadEnd = true;
    }
    g_pipelineCv.notify_all();
    for (std::thread& worker : g_pipelineThreads) worker.join();
  }
  g_pipelineThreads.clear();
  g_hasPipelineThread = false;
  g_activeBackgroundPipelineWorkers = 0;
  shutdown_pipeline_cache_db();
  g_pipelineFrameActive = false;
  g_recordingFrame = 0;
  g_pipelinesPerFrame = 0;
  g_prewarmActive = false;
  ReleaseAll();
  QueuedCounter().store(0);
  CreatedCounter().store(0);
}
}  // namespace tessera::gfx

void tessera_set_skip_unready_pipelines(bool skip) { tessera::gfx::set_skip_unready_pipelines(skip); }
bool tessera_get_skip_unready_pipelines() { return tessera::gfx::skip_unready_pipelines(); }
int tessera_get_queued_pipeline_count() { return static_cast<int>(tessera::gfx::queued_pipeline_count()); }
