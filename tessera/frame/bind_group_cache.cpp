// The bind-group and sampler caches, keyed by XXH3 of the descriptors' contents.
#include "tessera/frame/bind_group_cache.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "tessera/frame/common.h"
#include "tessera/gpu/gpu.h"

namespace tessera::gfx {
namespace {
constexpr uint32_t kExpiryPeriod = 16;
constexpr uint32_t kExpiryAge = 33;

struct CachedBindGroup {
  WGPUBindGroup bindGroup;
  uint32_t lastUsedFrame;
};
struct RetiredBindGroup {
  WGPUBindGroup bindGroup;
  uint32_t frame;
};

// The 56-byte entry as webgpu.h lays it out, rebuilt field by field so that its padding is zero.
struct EntryKey {
  uint64_t nextInChain;
  uint32_t binding;
  uint32_t padding;
  uint64_t buffer;
  uint64_t offset;
  uint64_t size;
  uint64_t sampler;
  uint64_t textureView;
};
static_assert(sizeof(EntryKey) == 56 && sizeof(WGPUBindGroupEntry) == 56);

struct SamplerKey {
  uint32_t addressModeU, addressModeV, addressModeW;
  uint32_t magFilter, minFilter, mipmapFilter;
  float lodMinClamp, lodMaxClamp;
  uint32_t compare;
  uint16_t maxAnisotropy;
};
constexpr size_t kSamplerKeyBytes = 38;

std::unordered_map<uint64_t, CachedBindGroup> g_cachedBindGroups;
std::vector<RetiredBindGroup> g_retiredBindGroups;
std::unordered_map<uint64_t, WGPUSampler> g_cachedSamplers;

uint64_t Handle(const void* object) { return reinterpret_cast<uintptr_t>(object); }
}  // namespace

uint64_t bind_group_key(const WGPUBindGroupDescriptor& descriptor) {
  const uint64_t head[2] = {Handle(descriptor.layout), descriptor.entryCount};
  const uint64_t h1 = XXH3_64bits(head, sizeof(head));
  std::vector<EntryKey> entries(descriptor.entryCount, EntryKey{});
  for (size_t i = 0; i < descriptor.entryCount; ++i) {
    const WGPUBindGroupEntry& entry = descriptor.entries[i];
    entries[i] = EntryKey{Handle(entry.nextInChain), entry.binding, 0,           Handle(entry.buffer), entry.offset,
                          entry.size,                Handle(entry.sampler),       Handle(entry.textureView)};
  }
  const uint64_t h2 = XXH3_64bits(entries.data(), entries.size() * sizeof(EntryKey));
  uint64_t k = h1 ^ (h2 + 0x9e3779b97f4a7c15ull + (h1 << 6) + (h1 >> 2));
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 29;
  return k;
}

uint64_t sampler_key(const WGPUSamplerDescriptor& descriptor) {
  SamplerKey key;
  std::memset(&key, 0, sizeof(key));
  key.addressModeU = descriptor.addressModeU;
  key.addressModeV = descriptor.addressModeV;
  key.addressModeW = descriptor.addressModeW;
  key.magFilter = descriptor.magFilter;
  key.minFilter = descriptor.minFilter;
  key.mipmapFilter = descriptor.mipmapFilter;
  key.lodMinClamp = descriptor.lodMinClamp;
  key.lodMaxClamp = descriptor.lodMaxClamp;
  key.compare = descriptor.compare;
  key.maxAnisotropy = descriptor.maxAnisotropy;
  return XXH3_64bits(&key, kSamplerKeyBytes);
}

uint64_t bind_group_ref(const WGPUBindGroupDescriptor& descriptor) {
  const uint64_t key = bind_group_key(descriptor);
  const uint32_t frame = current_frame();
  auto found = g_cachedBindGroups.find(key);
  if (found != g_cachedBindGroups.end()) {
    found->second.lastUsedFrame = frame;
    return key;
  }
  g_cachedBindGroups.emplace(key, CachedBindGroup{wgpuDeviceCreateBindGroup(webgpu::g_device, &descriptor), frame});
  return key;
}

const WGPUBindGroup* find_bind_group(uint64_t key) {
  const auto found = g_cachedBindGroups.find(key);
  return found == g_cachedBindGroups.end() ? nullptr : &found->second.bindGroup;
}

const WGPUSampler& sampler_ref(const WGPUSamplerDescriptor& descriptor) {
  const uint64_t key = sampler_key(descriptor);
  auto found = g_cachedSamplers.find(key);
  if (found == g_cachedSamplers.end()) {
    found = g_cachedSamplers.emplace(key, wgpuDeviceCreateSampler(webgpu::g_device, &descriptor)).first;
  }
  return found->second;
}

void expire_bind_group_cache() {
  const uint32_t frame = current_frame();
  if (g_cachedBindGroups.empty() || frame % kExpiryPeriod != 0) return;
  std::erase_if(g_cachedBindGroups, [frame](const auto& entry) {
    if (frame - entry.second.lastUsedFrame < kExpiryAge) return false;
    wgpuBindGroupRelease(entry.second.bindGroup);
    return true;
  });
}

void retire_bind_groups() {
  g_retiredBindGroups.reserve(g_retiredBindGroups.size() + g_cachedBindGroups.size());
  for (const auto& [key, cached] : g_cachedBindGroups) {
    g_retiredBindGroups.push_back(RetiredBindGroup{cached.bindGroup, cached.lastUsedFrame});
  }
  g_cachedBindGroups.clear();
}

void release_retired_bind_groups() {
  for (const RetiredBindGroup& retired : g_retiredBindGroups) wgpuBindGroupRelease(retired.bindGroup);
  g_retiredBindGroups.clear();
}

size_t cached_bind_group_count() { return g_cachedBindGroups.size(); }

void shutdown_bind_group_caches() {
  retire_bind_groups();
  release_retired_bind_groups();
  for (const auto& [key, sampler] : g_cachedSamplers) wgpuSamplerRelease(sampler);
  g_cachedSamplers.clear();
}
}  // namespace tessera::gfx
