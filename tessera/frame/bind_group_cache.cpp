// The bind-group and sampler caches, keyed by XXH3 of the descriptors' contents.
#include "tessera/frame/bind_group_cache.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "tessera/core/cache_budget.h"
#include "tessera/frame/common.h"
#include "tessera/gpu/gpu.h"

namespace tessera::gfx {
namespace {
// Shares WebGPU bind groups and samplers between requests with equal contents. bind_group_ref
// hashes a descriptor into a 64-bit key, creates the group on a miss and returns the key, which
// find_bind_group later turns back into the group. Groups leave by trimming when an insertion
// exceeds the budget, by age, or through the retired list, which delays their release. Samplers
// are handed out directly and leave by trimming or at shutdown. Group ages count frames, sampler
// ages count sampler requests.
constexpr uint32_t kExpiryPeriod = 16;
constexpr uint32_t kExpiryAge = 33;

struct CachedBindGroup {
  WGPUBindGroup bindGroup;
  uint32_t lastUsedFrame;
};
struct CachedSampler {
  WGPUSampler sampler;
  // The value of g_samplerUses at the latest request, not a frame number.
  uint64_t lastUse;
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
// A change in the size of WGPUBindGroupEntry stops the build here, since a field left out of
// EntryKey would let different groups share a key.
static_assert(sizeof(EntryKey) == 56 && sizeof(WGPUBindGroupEntry) == 56);

struct SamplerKey {
  uint32_t addressModeU, addressModeV, addressModeW;
  uint32_t magFilter, minFilter, mipmapFilter;
  float lodMinClamp, lodMaxClamp;
  uint32_t compare;
  uint16_t maxAnisotropy;
};
// Nine 4-byte fields and one 2-byte field make 38; the two padding bytes at the end of the 40-byte
// struct stay out of the hash.
constexpr size_t kSamplerKeyBytes = 38;

std::unordered_map<uint64_t, CachedBindGroup> g_cachedBindGroups;
std::vector<RetiredBindGroup> g_retiredBindGroups;
std::unordered_map<uint64_t, CachedSampler> g_cachedSamplers;
uint64_t g_samplerUses = 0;
// The samplers of one bind group are requested before the group is made: the latest requests are never evicted.
constexpr uint64_t kRecentSamplerUses = 16;

// Draws refer to their bind group by handle until their frame is encoded, and the frame worker encodes the
// previous frame while this one records: only a group neither frame used may go.
void TrimBindGroups(uint32_t frame) {
  const CacheBudget& budget = cache_budgets().bindGroups;
  if (g_cachedBindGroups.size() <= budget.entries) return;
  std::vector<LruCandidate> candidates;
  std::vector<uint64_t> keys;
  for (const auto& [key, cached] : g_cachedBindGroups) {
    // In frame 10 the last field is true for groups last used in frame 8 or earlier. The group
    // just inserted has age 0, so it is marked as still in use.
    candidates.push_back({cached.lastUsedFrame, 0, nullptr, frame - cached.lastUsedFrame >= 2});
    // Runs parallel to candidates: the victims come back as indices, and this list stays valid
    // while the erasures change the map.
    keys.push_back(key);
  }
  for (const size_t victim : pick_lru_victims(candidates, budget)) {
    const auto found = g_cachedBindGroups.find(keys[victim]);
    wgpuBindGroupRelease(found->second.bindGroup);
    g_cachedBindGroups.erase(found);
  }
}

// A bind group holds its samplers itself: the cache's reference may go once the group is made.
void TrimSamplers() {
  const CacheBudget& budget = cache_budgets().samplers;
  if (g_cachedSamplers.size() <= budget.entries) return;
  std::vector<LruCandidate> candidates;
  std::vector<uint64_t> keys;
  for (const auto& [key, cached] : g_cachedSamplers) {
    // With 20 requests made, numbers 5 to 20 are protected (20 - 5 = 15) and number 4 may go (20 -
    // 4 = 16).
    candidates.push_back({cached.lastUse, 0, nullptr, g_samplerUses - cached.lastUse >= kRecentSamplerUses});
    keys.push_back(key);
  }
  for (const size_t victim : pick_lru_victims(candidates, budget)) {
    const auto found = g_cachedSamplers.find(keys[victim]);
    wgpuSamplerRelease(found->second.sampler);
    g_cachedSamplers.erase(found);
  }
}

uint64_t Handle(const void* object) { return reinterpret_cast<uintptr_t>(object); }
}  // namespace

// Hashes the layout and entry count, then the entries, and mixes the two results. Entries are
// hashed in the order given, so the same bindings listed in another order get another key and a
// second group.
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
  // The shifts bring high bits down into low ones and the multiplication carries low bits up, so a
  // change in either hash spreads over the whole key.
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
  TrimBindGroups(frame);
  return key;
}

// The pointer leads into the map's element. Insertions do not move it, but it dangles once the
// group is trimmed, expired or retired.
const WGPUBindGroup* find_bind_group(uint64_t key) {
  const auto found = g_cachedBindGroups.find(key);
  return found == g_cachedBindGroups.end() ? nullptr : &found->second.bindGroup;
}

const WGPUSampler& sampler_ref(const WGPUSamplerDescriptor& descriptor) {
  const uint64_t key = sampler_key(descriptor);
  auto found = g_cachedSamplers.find(key);
  if (found != g_cachedSamplers.end()) {
    found->second.lastUse = ++g_samplerUses;
    return found->second.sampler;
  }
  g_cachedSamplers.emplace(key, CachedSampler{wgpuDeviceCreateSampler(webgpu::g_device, &descriptor), ++g_samplerUses});
  TrimSamplers();
  // Looked up by key because the insertion may have rehashed the map and ended the iterator's
  // validity. The new entry has age 0, which TrimSamplers marks as not evictable.
  return g_cachedSamplers.at(key).sampler;
}

void expire_bind_group_cache() {
  const uint32_t frame = current_frame();
  if (g_cachedBindGroups.empty() || frame % kExpiryPeriod != 0) return;
  std::erase_if(g_cachedBindGroups, [frame](const auto& entry) {
    // Checked only in frames divisible by 16: a group last used in frame 1 has age 31 in frame 32
    // and stays, then age 47 in frame 48 and goes. The unsigned difference stays right when the
    // frame counter wraps.
    if (frame - entry.second.lastUsedFrame < kExpiryAge) return false;
    wgpuBindGroupRelease(entry.second.bindGroup);
    return true;
  });
}

// The references move to the retired list, so the map is cleared without releasing anything. From
// then on the old keys find nothing until bind_group_ref makes the groups again.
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
size_t cached_sampler_count() { return g_cachedSamplers.size(); }

void shutdown_bind_group_caches() {
  // Moving the live groups to the retired list first lets the next call release both kinds, each
  // exactly once.
  retire_bind_groups();
  release_retired_bind_groups();
  for (const auto& [key, cached] : g_cachedSamplers) wgpuSamplerRelease(cached.sampler);
  g_cachedSamplers.clear();
}
}  // namespace tessera::gfx
