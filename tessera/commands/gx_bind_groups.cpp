// Texture bind groups of GX draws, memoised per frame by the views and modes they bind.
#include "tessera/commands/gx_bind_groups.h"

#include <array>
#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "tessera/copies/copy_textures.h"
#include "tessera/frame/bind_group_cache.h"
#include "tessera/frame/common.h"
#include "tessera/frame/gx_draw.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/gx/gx_state.h"
#include "tessera/textures/texture_cache.h"

namespace tessera::gx {
namespace {
// Gives a draw one bind group with sixteen entries, a view and a sampler for each of eight maps.
// build_texture_bind_groups copies what the group depends on into a key, hashes it and looks in a
// direct-mapped table whose slots count only for the frame they were filled in. On a miss
// create_bind_groups builds the group from the same bindings and the slot is overwritten. Both
// read g_gxState.textures, so the draw's textures must be resolved before the call.
constexpr uint32_t kMaps = 8;
// Must stay a power of two, because the slot is picked by masking the hash.
constexpr size_t kMemoSlots = 1024;

struct BindGroupKey {
  uint64_t sampled;
  uint64_t indirect;
  uint64_t views[kMaps];
  uint32_t mode0[kMaps];
  uint32_t mode1[kMaps];
  uint32_t textureWords[kMaps];
};
// 16 + 64 + 3 * 32 = 176, so there is no padding. The key is hashed and compared as raw bytes, and
// padding would make equal keys differ.
static_assert(sizeof(BindGroupKey) == 176);

struct MemoSlot {
  bool valid = false;
  uint32_t frame = 0;
  uint64_t hash = 0;
  BindGroupKey key{};
  GXBindGroups result{};
};

BindGroupKey make_key(uint64_t sampled, uint64_t indirect) {
  BindGroupKey key;
  // Maps that are unused or have no texture stay zero, so two draws that differ only in such a map
  // share a group.
  std::memset(&key, 0, sizeof(key));
  key.sampled = sampled;
  key.indirect = indirect;
  for (uint32_t i = 0; i < kMaps; ++i) {
    const gfx::TextureBind& bind = g_gxState.textures[i];
    if (((sampled | indirect) >> i & 1) == 0 || bind.texture == nullptr) continue;
    const gfx::TextureRef& texture = *bind.texture;
    key.views[i] = reinterpret_cast<uintptr_t>(texture.sampledView);
    key.mode0[i] = bind.texObj.mode0;
    key.mode1[i] = bind.texObj.mode1;
    // The flags take bits 0 and 1 and the mip count starts at bit 8: a replacement with 10 mips
    // and no arbitrary ones gives 1 | 10 << 8 = 2561.
    key.textureWords[i] = (uint32_t{texture.isReplacement} + 2 * uint32_t{texture.hasArbitraryMips}) |
                          texture.mipCount << 8;
  }
  return key;
}

std::array<MemoSlot, kMemoSlots>& memo() {
  static std::array<MemoSlot, kMemoSlots> slots;
  return slots;
}

GXBindGroups create_bind_groups(uint64_t used) {
  WGPUBindGroupEntry entries[2 * kMaps];
  for (uint32_t i = 0; i < kMaps; ++i) {
    const gfx::TextureBind& bind = g_gxState.textures[i];
    // Unused maps get the empty view and sampler, because the single layout expects all sixteen
    // bindings to be filled.
    const bool bound = (used >> i & 1) != 0 && bind.texture != nullptr;
    entries[2 * i] = WGPU_BIND_GROUP_ENTRY_INIT;
    entries[2 * i].binding = 2 * i;
    entries[2 * i].textureView = bound ? bind.texture->sampledView : empty_texture_view();
    entries[2 * i + 1] = WGPU_BIND_GROUP_ENTRY_INIT;
    entries[2 * i + 1].binding = 2 * i + 1;
    entries[2 * i + 1].sampler = bound ? gfx::sampler_ref(bind.get_descriptor()) : empty_sampler();
  }
  WGPUBindGroupDescriptor descriptor = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label("GX Texture Bind Group");
  descriptor.layout = texture_bind_group_layout();
  descriptor.entryCount = 2 * kMaps;
  descriptor.entries = entries;
  const uint64_t handle = gfx::bind_group_ref(descriptor);
  const WGPUBindGroup* group = gfx::find_bind_group(handle);
  return {handle, group != nullptr ? *group : nullptr};
}
}  // namespace

GXBindGroups build_texture_bind_groups(uint64_t sampled, uint64_t indirect) {
  // Bits above map 7 do not count as use.
  if (((sampled | indirect) & 0xFF) == 0) return {0, nullptr};
  const BindGroupKey key = make_key(sampled, indirect);
  const uint64_t hash = XXH3_64bits(&key, sizeof(key));
  MemoSlot& slot = memo()[hash & (kMemoSlots - 1)];
  const uint32_t frame = gfx::current_frame();
  // The full key is compared after the hash, so a hash collision leads to a rebuild and not to
  // another draw's textures.
  if (slot.valid && slot.frame == frame && slot.hash == hash && std::memcmp(&slot.key, &key, sizeof(key)) == 0) {
    return slot.result;
  }
  slot = {true, frame, hash, key, create_bind_groups(sampled | indirect)};
  return slot.result;
}

void forget_texture_bind_groups() {
  // Clearing the flag is enough, since no other field is read while valid is false.
  for (MemoSlot& slot : memo()) slot.valid = false;
}

void shutdown() {
  clear_texture_caches();
  clear_copy_texture_cache();
  release_texture_bind_group_layout();
  for (gfx::TextureBind& bind : g_gxState.textures) bind.texture.reset();
  forget_texture_bind_groups();
}
}  // namespace tessera::gx
