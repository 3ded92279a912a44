// Copy-texture tracking: compatibility of copy and texture formats, sampled marks, the copy revision, evictions.
#include "tessera/copies/copy_textures.h"

#include <absl/container/flat_hash_set.h>

#include <vector>

#include "tessera/copies/copy_texture_pool.h"
#include "tessera/core/cache_budget.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/frame/common.h"
#include "tessera/gpu/gpu.h"
#include "tessera/textures/GXTexture.h"
#include "tessera/textures/texture_cache.h"

namespace tessera::gx {
namespace {
using namespace gfx;

// Keeps the records of copy textures in step across the two maps in the GX state, the copy-texture
// pool and the palettes derived from copies. Lookups mark a copy as sampled in the current frame,
// while creating, evicting or clearing copies advances a revision against which remembered resolve
// results can be checked. Making a copy refreshes its last use and may evict other destinations to
// stay within budget. The display copy is held apart and can be handed over as the present source.
uint64_t sCopyTextureStateRevision = 1;

void advance_copy_revision() {
  // On wrap the counter restarts at 1 and the remembered revisions are zeroed, so that none left
  // from before can equal a new value.
  if (sCopyTextureStateRevision == ~uint64_t{0}) {
    sCopyTextureStateRevision = 1;
    texture_caches().lastNoCopyResolveRevision.fill(0);
    return;
  }
  ++sCopyTextureStateRevision;
}

void mark_sampled(CopyTextureRef& ref, uint32_t frame) {
  ref.lastSampledFrame = frame;
  ref.sampled = 1;
}
}  // namespace

uint64_t copy_texture_state_revision() { return sCopyTextureStateRevision; }

// The relation runs one way: a GX_TF_Z16 copy can be read as GX_TF_IA8, but a GX_TF_IA8 copy can't
// be read as GX_TF_Z16.
bool copy_format_accepts(uint32_t copyFormat, uint32_t textureFormat) {
  if (textureFormat == copyFormat) return true;
  switch (copyFormat) {
    case GX_TF_Z16: case GX_CTF_RA8: case GX_CTF_RG8: case GX_CTF_GB8: return textureFormat == GX_TF_IA8;
    case GX_TF_Z24X8: case GX_CTF_YUVA8: return textureFormat == GX_TF_RGBA8;
    case GX_CTF_R4: return textureFormat == GX_TF_I4;
    case GX_CTF_RA4: return textureFormat == GX_TF_IA4;
    case GX_CTF_A8: case GX_CTF_R8: case GX_CTF_G8: case GX_CTF_B8:
      return textureFormat == GX_TF_I8 || textureFormat == GX_CTF_A8;
    default: return false;
  }
}

bool copy_ref_matches_texobj(const CopyTextureRef& ref, const GXTexObj_& obj) {
  if (ref.texture == nullptr || effective_width(obj) != ref.width || effective_height(obj) != ref.height) {
    return false;
  }
  return copy_format_accepts(ref.format, effective_format(obj));
}

CopyTextureRef* find_cached_copy_texture(const void* address, const GXTexObj_& obj) {
  auto& cache = g_gxState.copyTextureCache;
  // The format must be equal here; copy_format_accepts isn't consulted. The returned pointer leads
  // into the map, so evicting the entry invalidates it.
  const auto it = cache.find({address, effective_width(obj), effective_height(obj), effective_format(obj)});
  if (it == cache.end() || it->second.texture == nullptr) return nullptr;
  mark_copy_texture_sampled(address, it->second);
  return &it->second;
}

void mark_copy_texture_sampled(const void* address, CopyTextureRef& ref) {
  const uint32_t frame = gfx::current_frame();
  mark_sampled(ref, frame);
  GXState& state = g_gxState;
  // Each map has its own record, so both need the mark. Comparing the textures keeps a newer copy
  // at the same address from being marked for an older one.
  if (const auto it = state.copyTextures.find(address);
      it != state.copyTextures.end() && it->second.texture == ref.texture) {
    mark_sampled(it->second, frame);
  }
  if (const auto it = state.copyTextureCache.find({address, ref.width, ref.height, ref.format});
      it != state.copyTextureCache.end() && it->second.texture == ref.texture) {
    mark_sampled(it->second, frame);
  }
}

void notify_copy_texture_created() { advance_copy_revision(); }

void evict_copy_texture(const void* address) {
  GXState& state = g_gxState;
  // These pointers serve only as identities and are not dereferenced, as erasing the records may
  // free the textures.
  absl::flat_hash_set<const gfx::TextureRef*> forgotten;
  bool erased = false;
  if (const auto it = state.copyTextures.find(address); it != state.copyTextures.end()) {
    if (it->second.texture != nullptr) forgotten.insert(it->second.texture.get());
    state.copyTextures.erase(it);
    erased = true;
  }
  for (auto it = state.copyTextureCache.begin(); it != state.copyTextureCache.end();) {
    if (it->first.address != address) {
      ++it;
      continue;
    }
    if (it->second.texture != nullptr) forgotten.insert(it->second.texture.get());
    it = state.copyTextureCache.erase(it);
    erased = true;
  }
  // Palettes keyed by a forgotten texture must go too, or a later texture allocated at the same
  // address could match them.
  if (!forgotten.empty()) {
    for (auto& [id, cache] : texture_caches().tlutObjectCaches) {
      absl::erase_if(cache.dynamicPalettes,
                     [&](const auto& entry) { return forgotten.contains(entry.first.copyTexture); });
    }
  }
  prune_copy_texture_pool(address);
  // Dropping pool entries alone leaves the revision as it is, since no record that a lookup could
  // find has changed.
  if (erased) advance_copy_revision();
}

void note_copy_texture_made(const void* destination) {
  GXState& state = g_gxState;
  // Done before the candidates are gathered, so that they carry the new last use.
  if (const auto made = state.copyTextures.find(destination);
      made != state.copyTextures.end() && made->second.texture != nullptr) {
    mark_texture_used(*made->second.texture);
  }
  // The addresses are gathered first because evict_copy_texture erases from the map being walked.
  // Victim indices refer to these vectors and stay valid through the evictions.
  std::vector<LruCandidate> candidates;
  std::vector<const void*> addresses;
  for (const auto& [address, ref] : state.copyTextures) {
    const gfx::TextureRef* texture = ref.texture.get();
    // A record without a texture counts as oldest and as zero bytes. The destination just written
    // is the one entry whose last field is false.
    candidates.push_back({texture != nullptr ? texture->lastUse : 0, texture != nullptr ? gfx::texture_bytes(*texture) : 0,
                          texture, address != destination});
    addresses.push_back(address);
  }
  for (const size_t victim : pick_lru_victims(candidates, cache_budgets().copyTextures)) {
    evict_copy_texture(addresses[victim]);
  }
}

void clear_copy_texture_cache() {
  GXState& state = g_gxState;
  state.copyTextures.clear();
  state.copyTextureCache.clear();
  prune_copy_texture_pool(nullptr);
  advance_copy_revision();
  clear_display_copy_cache();
  // The palette caches themselves stay; only the palettes made from copies are dropped.
  for (auto& [id, cache] : texture_caches().tlutObjectCaches) cache.dynamicPalettes.clear();
}

void clear_display_copy_cache() {
  GXState& state = g_gxState;
  state.displayCopyTexture.reset();
  state.displayCopyBindGroup = webgpu::Ref<WGPUBindGroup>{};
  state.displayCopySize = {0, 0};
}

void set_display_copy_present_source() {
  GXState& state = g_gxState;
  const std::shared_ptr<gfx::TextureRef>& copy = state.displayCopyTexture;
  // Without a display copy the present source is left as it was.
  if (copy == nullptr) return;
  WGPUBindGroup group = webgpu::create_copy_bind_group(copy->sampledView, webgpu::present_source().sampler);
  // The state takes its own share, as the creation reference goes to the override below.
  state.displayCopyBindGroup = webgpu::Ref<WGPUBindGroup>::share(group);
  // The override owns what it is given: the creation reference of the group and one more of the texture.
  webgpu::set_present_source_override(group, webgpu::add_ref(copy->texture, wgpuTextureAddRef), copy->size,
                                      copy->format);
}
}  // namespace tessera::gx
