// GX pipelines from their configuration records, with one WGSL module per shader configuration.
#include "tessera/pipeline_cache/gx_pipeline.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "tessera/core/cache_budget.h"
#include "tessera/core/logging.h"
#include "tessera/frame/gx_draw.h"
#include "tessera/frame/pipeline_states.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/gpu_error_scope.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/pipeline_cache/pipeline_cache.h"
#include "tessera/shaders/shader.h"

namespace tessera::gx {
namespace {
// Builds WebGPU render pipelines from GX configuration records in two stages: a shader module
// shared by the bytes of the shader configuration, then the fixed-function state translated from
// the other fields. create_pipeline runs both and turns a failure into a log line and null. One
// mutex guards the module map and its use counter, but is released while a module is generated, so
// other configurations are not held up. Entries are shared pointers, so trimming or clearing drops
// only the map's share. pipeline_ref wraps create_pipeline in a creator that the pipeline cache
// runs.
constexpr Module Log{"tessera::gx"};

// A module, or null once its creation failed; `pending` while the first requester builds it.
struct CachedShaderModule {
  std::condition_variable built;
  webgpu::Ref<WGPUShaderModule> module;
  // Cleared under the cache's mutex after `module` is stored. Neither changes again, so a
  // requester may read `module` without the lock once shader_module has returned.
  bool pending = true;
  // Taken from sShaderModuleUses, so it also orders requests within one frame, which `lastFrame`
  // cannot.
  uint64_t lastUse = 0;
  uint32_t lastFrame = 0;  // the recording frame of the last request
};

// Equality and hash both read the raw bytes and therefore agree. Any padding counts too, so
// records share a module only when they match byte for byte.
struct ShaderConfigKey {
  ShaderConfig config;
  bool operator==(const ShaderConfigKey& other) const {
    return std::memcmp(&config, &other.config, sizeof(ShaderConfig)) == 0;
  }
  template <typename H>
  friend H AbslHashValue(H hash, const ShaderConfigKey& key) {
    return H::combine(std::move(hash), XXH3_64bits(&key.config, sizeof(ShaderConfig)));
  }
};

std::mutex sShaderModuleCacheMutex;
// The map moves its values when it grows and a condition variable cannot move, hence the pointers.
absl::flat_hash_map<ShaderConfigKey, std::shared_ptr<CachedShaderModule>> sShaderModuleCache;
// Counts attempts, failed ones included. Atomic, because it is changed and read without the mutex.
std::atomic<uint64_t> sBuiltShaderModules{0};
uint64_t sShaderModuleUses = 0;

// Under the cache's lock: the least recently used modules go once the cache, or its idle part, holds more than its
// bound. A pipeline being built holds its module itself, and a module still being built stays, so that its waiters
// and a new request meet the same entry.
void trim_shader_modules() {
  const CacheBudget& budget = cache_budgets().shaderModules;
  const size_t size = sShaderModuleCache.size();
  // An idle bound of 0 means none. The idle part cannot exceed the whole, so with bounds of 100
  // and 20 a size of 15 returns here, while 50 needs the idle count below.
  if (size <= budget.entries && (budget.idleEntries == 0 || size <= budget.idleEntries)) return;
  const uint32_t frame = gfx::recording_frame();
  std::vector<LruCandidate> candidates;
  std::vector<const ShaderConfigKey*> keys;
  for (const auto& [key, entry] : sShaderModuleCache) {
    // The signed difference survives counter wrap and an entry newer than `frame`: frame 3 against
    // 5 gives -2, not idle, where unsigned arithmetic would give a huge age.
    const bool idle = static_cast<int32_t>(frame - entry->lastFrame) >= static_cast<int32_t>(kIdleFrames);
    candidates.push_back({entry->lastUse, 0, nullptr, !entry->pending, idle});
    keys.push_back(&key);
  }
  // Copied out first, because `keys` points into the map and erasing an element destroys its key.
  std::vector<ShaderConfigKey> victims;
  for (const size_t victim : pick_lru_victims(candidates, budget)) victims.push_back(*keys[victim]);
  for (const ShaderConfigKey& key : victims) sShaderModuleCache.erase(key);
}

// GX depth functions on the reversed depth buffer: less and greater swap.
WGPUCompareFunction depth_compare(const PipelineConfig& config) {
  // `depthFunc` is not looked at when the comparison is off, so even an out-of-range value passes
  // here.
  if (config.depthCompare == 0) return WGPUCompareFunction_Always;
  static constexpr WGPUCompareFunction kCompare[8] = {
      WGPUCompareFunction_Never,      WGPUCompareFunction_Greater,  WGPUCompareFunction_Equal,
      WGPUCompareFunction_GreaterEqual, WGPUCompareFunction_Less,   WGPUCompareFunction_NotEqual,
      WGPUCompareFunction_LessEqual,  WGPUCompareFunction_Always};
  if (config.depthFunc >= 8) throw InvalidPipelineConfig(fmt::format("invalid depth fn {}", config.depthFunc));
  return kCompare[config.depthFunc];
}

enum class FactorSide { Source, Destination };

// Factors 2 and 3 refer to the opposite side's color: factor 2 gives Dst as a source color factor,
// but SrcAlpha as a destination alpha factor.
WGPUBlendFactor blend_factor(uint32_t factor, FactorSide side, bool alpha) {
  if (factor >= 8) throw InvalidPipelineConfig(fmt::format("invalid blend factor {}", factor));
  switch (factor) {
    case 0: return WGPUBlendFactor_Zero;
    case 1: return WGPUBlendFactor_One;
    case 2:
      if (side == FactorSide::Source) return alpha ? WGPUBlendFactor_DstAlpha : WGPUBlendFactor_Dst;
      return alpha ? WGPUBlendFactor_SrcAlpha : WGPUBlendFactor_Src;
    case 3:
      if (side == FactorSide::Source) return alpha ? WGPUBlendFactor_OneMinusDstAlpha : WGPUBlendFactor_OneMinusDst;
      return alpha ? WGPUBlendFactor_OneMinusSrcAlpha : WGPUBlendFactor_OneMinusSrc;
    case 4: return WGPUBlendFactor_SrcAlpha;
    case 5: return WGPUBlendFactor_OneMinusSrcAlpha;
    case 6: return WGPUBlendFactor_DstAlpha;
    default: return WGPUBlendFactor_OneMinusDstAlpha;
  }
}

// Without alpha in the EFB, destination alpha reads as one.
uint32_t efb_alpha_factor(uint32_t factor, uint32_t pixelFormat) {
  if (pixelFormat == 1) return factor;
  // The result is still a GX factor number, to be passed to blend_factor: 6 becomes 1 (One) and 7
  // becomes 0 (Zero).
  if (factor == 6) return 1;
  if (factor == 7) return 0;
  return factor;
}

// Expresses logic operations as blend equations, exact where channels are 0 or 1: operation 4
// computes dst * (1 - src), so 1 over 1 gives 0. WebGPU requires both factors to be One for Max.
// Operations without a case of their own write the source.
WGPUBlendComponent logic_component(uint32_t op) {
  switch (op) {
    case 0: return {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_Zero};
    case 4: return {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_OneMinusSrc};
    case 5: return {WGPUBlendOperation_Add, WGPUBlendFactor_Zero, WGPUBlendFactor_One};
    case 7: return {WGPUBlendOperation_Max, WGPUBlendFactor_One, WGPUBlendFactor_One};
    default: return {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Zero};
  }
}

WGPUBlendState blend_state(const PipelineConfig& config) {
  if (config.blendMode >= 4) throw InvalidPipelineConfig(fmt::format("unsupported blend mode {}", config.blendMode));
  const uint32_t src = efb_alpha_factor(config.blendSrcFactor, config.pixelFormat);
  const uint32_t dst = efb_alpha_factor(config.blendDstFactor, config.pixelFormat);
  WGPUBlendState blend = WGPU_BLEND_STATE_INIT;
  switch (config.blendMode) {
    case 0: blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Zero}; break;
    case 1:
      blend.color = {WGPUBlendOperation_Add, blend_factor(src, FactorSide::Source, false),
                     blend_factor(dst, FactorSide::Destination, false)};
      break;
    case 2: blend.color = logic_component(config.blendLogicOp); break;
    // Only mode 3 gets here after the check above. It computes destination minus source: 0.75 -
    // 0.25 = 0.5.
    default: blend.color = {WGPUBlendOperation_ReverseSubtract, WGPUBlendFactor_One, WGPUBlendFactor_One}; break;
  }
  // Any value but 0xFFFFFFFF replaces the alpha equation with the blend constant. WebGPU keeps
  // that constant in the render pass, so the value itself does not enter the pipeline.
  if (config.dstAlpha != 0xFFFFFFFF) {
    blend.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_Constant, WGPUBlendFactor_Zero};
  } else if (config.blendMode == 1) {
    blend.alpha = {WGPUBlendOperation_Add, blend_factor(src, FactorSide::Source, true),
                   blend_factor(dst, FactorSide::Destination, true)};
  } else {
    blend.alpha = blend.color;
  }
  return blend;
}

WGPUCullMode cull_mode(uint32_t mode) {
  switch (mode) {
    case 0: return WGPUCullMode_None;
    case 1:
    case 3: return WGPUCullMode_Front;
    case 2: return WGPUCullMode_Back;
    default: throw InvalidPipelineConfig(fmt::format("unsupported cull mode {}", mode));
  }
}

// Null when generation or the device refuses the configuration (logged).
webgpu::Ref<WGPUShaderModule> build_module(const ShaderConfig& config) {
  sBuiltShaderModules.fetch_add(1);
  std::string error;
  webgpu::ErrorScope scope;
  webgpu::Ref<WGPUShaderModule> module;
  // An exception must not escape: shader_module would never clear `pending`, and its waiters would
  // sleep forever.
  try {
    module = build_shader(config);
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  // The scope is closed in either case, but its message is used only when no exception gave one.
  if (std::string scoped = scope.close(); error.empty()) error = std::move(scoped);
  if (error.empty()) return module;
  Log.error("GX shader module creation failed; its pipelines are skipped: {}", error);
  return {};
}

// The shared module of the configuration's shader; built once, whoever asks first.
std::shared_ptr<CachedShaderModule> shader_module(const ShaderConfig& config) {
  std::unique_lock lock(sShaderModuleCacheMutex);
  ShaderConfigKey key;
  std::memcpy(static_cast<void*>(&key.config), &config, sizeof(ShaderConfig));
  const auto found = sShaderModuleCache.find(key);
  if (found != sShaderModuleCache.end()) {
    // This share keeps the entry alive while the wait releases the lock and the map may be
    // cleared.
    std::shared_ptr<CachedShaderModule> entry = found->second;
    entry->lastUse = ++sShaderModuleUses;
    entry->lastFrame = gfx::recording_frame();
    // Returns at once for a finished entry, including one with a null module: a failure is not
    // retried while its entry stays cached.
    entry->built.wait(lock, [&] { return !entry->pending; });
    return entry;
  }
  auto entry = std::make_shared<CachedShaderModule>();
  entry->lastUse = ++sShaderModuleUses;
  entry->lastFrame = gfx::recording_frame();
  // Inserted while still pending, before the lock is released, so a second requester waits instead
  // of building the same module.
  sShaderModuleCache.emplace(std::move(key), entry);
  trim_shader_modules();
  lock.unlock();

  webgpu::Ref<WGPUShaderModule> module = build_module(config);
  lock.lock();
  entry->module = std::move(module);
  entry->pending = false;
  lock.unlock();
  entry->built.notify_all();
  return entry;
}
}  // namespace

WGPURenderPipeline build_pipeline(const PipelineConfig& config, ArrayRef<WGPUVertexBufferLayout> vertexBuffers,
                                  WGPUShaderModule module, const char* label) {
  // WebGPU descriptors link their parts by pointer, so these states stay in locals until the
  // device call has read them. Invalid values throw before that call, leaving no pipeline to
  // release.
  const WGPUDepthStencilState depth = webgpu::efb_depth_state(config.depthUpdate != 0, depth_compare(config));
  const WGPUBlendState blend = blend_state(config);
  const WGPUColorTargetState target =
      webgpu::efb_color_target(blend, config.colorUpdate != 0, config.alphaUpdate != 0);
  const WGPUFragmentState fragment = webgpu::single_target_fragment(module, target);

  WGPURenderPipelineDescriptor descriptor = webgpu::efb_pipeline_descriptor(pipeline_layout(), module, fragment, depth);
  descriptor.label = webgpu::Label(label);
  descriptor.vertex.bufferCount = vertexBuffers.size;
  descriptor.vertex.buffers = vertexBuffers.data;
  descriptor.primitive.frontFace = WGPUFrontFace_CW;
  descriptor.primitive.cullMode = cull_mode(config.cullMode);
  descriptor.multisample.count = config.msaaSamples;
  return wgpuDeviceCreateRenderPipeline(webgpu::g_device, &descriptor);
}

// Stricter than build_pipeline: the depth function and logic operation are checked even when
// unused, and only here is the sample count checked. A depth function of 9 with comparison off
// would build, yet is rejected here.
bool is_valid_pipeline_config(const PipelineConfig& config) {
  const uint32_t samples = config.msaaSamples;
  return (samples == 1 || samples == 2 || samples == 4 || samples == 8) && config.depthFunc < 8 &&
         config.cullMode < 4 && config.blendMode < 4 && config.blendSrcFactor < 8 && config.blendDstFactor < 8 &&
         config.blendLogicOp < 16 && config.pixelFormat < 8;
}

WGPURenderPipeline create_pipeline(const PipelineConfig& config) {
  // Held for the whole function, so the module outlives an eviction during the pipeline's
  // creation.
  const std::shared_ptr<CachedShaderModule> entry = shader_module(config.shaderConfig);
  if (entry->module.get() == nullptr) return nullptr;
  try {
    webgpu::ErrorScope scope;
    WGPURenderPipeline pipeline = build_pipeline(config, {}, entry->module.get(), "GX Pipeline");
    const std::string error = scope.close();
    // The caller owns the returned reference; the pipeline cache releases it on eviction.
    if (error.empty()) return pipeline;
    Log.error("GX pipeline creation failed; its draws are skipped: {}", error);
    // The device can return a non-null object along with an error; the caller sees only null, so
    // it is released here.
    if (pipeline != nullptr) wgpuRenderPipelineRelease(pipeline);
  } catch (const InvalidPipelineConfig& invalid) {
    Log.error("GX pipeline not created, its draws are skipped: {}", invalid.what());
  }
  return nullptr;
}

void clear_shader_module_cache() {
  std::lock_guard lock(sShaderModuleCacheMutex);
  // Pending entries go too: their builder finishes on its own share, and a new request meanwhile
  // builds the module again.
  sShaderModuleCache.clear();
}

uint64_t built_shader_module_count() { return sBuiltShaderModules.load(); }

size_t cached_shader_module_count() {
  std::lock_guard lock(sShaderModuleCacheMutex);
  return sShaderModuleCache.size();
}

void trim_shader_module_cache() {
  // trim_shader_modules expects the lock to be held and the mutex is not recursive, so code
  // already holding it must call that function directly.
  std::lock_guard lock(sShaderModuleCacheMutex);
  trim_shader_modules();
}
}  // namespace tessera::gx

namespace tessera::gfx {
uint64_t pipeline_ref(const gx::PipelineConfig& config) {
  // The record is captured by value, because the creator may run on a worker after the caller's
  // record has changed.
  return find_pipeline(ShaderType::Gx, config, [config] { return gx::create_pipeline(config); });
}
}  // namespace tessera::gfx
