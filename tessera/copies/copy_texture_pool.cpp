// The copy-texture pool: reuse of copy targets that only the pool still holds.
#include "tessera/copies/copy_texture_pool.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "tessera/copies/tex_copy_conv.h"
#include "tessera/core/cache_budget.h"
#include "tessera/decoding/gx_texture_format.h"

namespace tessera::gx {
namespace {
// Hands out textures for copies and takes them back without an explicit return. The pool holds one
// shared reference per entry, so a use count of one means that a texture is free again. Acquiring
// scans the entries of the key, reuses a free one of the right size, and otherwise creates a
// texture and may pool it. Each newly pooled texture triggers a trim to the byte budget, ordered
// by a use counter.
constexpr uint32_t kMaxInUsePerKey = 2;

struct CopyTexturePoolEntry {
  GXState::CopyTextureKey key;
  uint32_t width;
  uint32_t height;
  std::shared_ptr<gfx::TextureRef> texture;
  uint64_t lastUse;
};

uint64_t g_copyTexturePoolUses = 0;

std::vector<CopyTexturePoolEntry>& g_copyTexturePool() {
  static std::vector<CopyTexturePoolEntry> pool;
  return pool;
}

std::shared_ptr<gfx::TextureRef> new_copy_texture(uint32_t width, uint32_t height, uint32_t format) {
  if (gfx::tex_copy_conv::needs_conversion(format)) {
    return gfx::new_conv_texture(width, height, format, "Copy Conv Texture");
  }
  return gfx::new_render_texture(width, height, format == gfx::GX_TF_RGB565 ? gfx::GX_TF_RGB565 : gfx::GX_TF_RGBA8,
                                 "Resolved Texture");
}
// The least recently used targets leave the pool; a copy record or a recorded pass that holds one keeps it alive.
void trim_copy_texture_pool() {
  auto& pool = g_copyTexturePool();
  std::vector<LruCandidate> candidates;
  for (const CopyTexturePoolEntry& entry : pool) {
    // The last field is false just for the back entry, which acquire_copy_texture has only now
    // pushed.
    candidates.push_back({entry.lastUse, gfx::texture_bytes(*entry.texture), nullptr, &entry != &pool.back()});
  }
  std::vector<size_t> victims = pick_lru_victims(candidates, cache_budgets().copyTexturePool);
  // Erasing from the highest index down keeps the remaining indices valid: with victims 1 and 3,
  // erasing 3 first leaves 1 in place.
  std::sort(victims.begin(), victims.end(), std::greater<>());
  for (const size_t victim : victims) pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(victim));
}
}  // namespace

std::shared_ptr<gfx::TextureRef> acquire_copy_texture(const GXState::CopyTextureKey& key, uint32_t width,
                                                      uint32_t height, uint32_t format) {
  auto& pool = g_copyTexturePool();
  uint32_t inUse = 0;
  for (auto it = pool.begin(); it != pool.end();) {
    if (!(it->key == key)) {
      ++it;
      continue;
    }
    const bool shared = it->texture.use_count() > 1;
    if (it->width == width && it->height == height) {
      if (!shared) {
        it->lastUse = ++g_copyTexturePoolUses;
        return it->texture;
      }
      ++inUse;
      ++it;
    } else if (shared) {
      ++inUse;
      ++it;
    } else {
      // A free texture of another size is dropped here, so old sizes of a key don't pile up.
      it = pool.erase(it);
    }
  }
  std::shared_ptr<gfx::TextureRef> texture = new_copy_texture(width, height, format);
  // With three already in use, the new texture stays unpooled and lives only as long as its
  // holders.
  if (inUse <= kMaxInUsePerKey) {
    pool.push_back({key, width, height, texture, ++g_copyTexturePoolUses});
    trim_copy_texture_pool();
  }
  return texture;
}

void prune_copy_texture_pool(const void* address) {
  auto& pool = g_copyTexturePool();
  if (address == nullptr) {
    pool.clear();
    return;
  }
  std::erase_if(pool, [&](const CopyTexturePoolEntry& entry) { return entry.key.address == address; });
}

size_t copy_texture_pool_size() { return g_copyTexturePool().size(); }
}  // namespace tessera::gx
