// Content-keyed caches of bind groups (forgotten when unused for a while) and samplers, both bounded.
#pragma once

#include <webgpu/webgpu.h>

#include <cstddef>
#include <cstdint>

namespace tessera::gfx {
// Keys hash the descriptors' contents, never their labels or padding; objects count by handle identity.
uint64_t bind_group_key(const WGPUBindGroupDescriptor& descriptor);
uint64_t sampler_key(const WGPUSamplerDescriptor& descriptor);

// The handle of a group with this content, created on first use; marks it used in this frame.
uint64_t bind_group_ref(const WGPUBindGroupDescriptor& descriptor);
// The group of a handle `bind_group_ref` returned in this frame; null for any other.
const WGPUBindGroup* find_bind_group(uint64_t key);
// The cached sampler of the descriptor; it may be evicted by later requests, so it is used at once (a bind group
// made with it holds its own reference).
const WGPUSampler& sampler_ref(const WGPUSamplerDescriptor& descriptor);
// Every 16 frames, releases groups unused for 33 frames or more.
void expire_bind_group_cache();
// Moves every cached group to the retired list, which the next frame seal releases.
void retire_bind_groups();
void release_retired_bind_groups();
size_t cached_bind_group_count();
size_t cached_sampler_count();
// Releases every group, retired group and sampler.
void shutdown_bind_group_caches();
}  // namespace tessera::gfx
