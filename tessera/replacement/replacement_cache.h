// Uploaded replacement textures, least recently used first out once they take more than the byte budget.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <list>
#include <memory>

#include "tessera/frame/texture.h"
#include "tessera/replacement/replacement_name.h"

namespace tessera::gfx::texture_replacement {
inline constexpr uint64_t kReplacementCacheBudget = uint64_t{1} << 32;

struct CachedReplacement {
  std::shared_ptr<TextureRef> texture;
  uint64_t byteSize = 0;
  std::list<RuntimeTextureKey>::iterator recency;
};

class ReplacementCache {
 public:
  // The cached texture, now the most recently used; null when the key is not cached.
  std::shared_ptr<TextureRef> find(const RuntimeTextureKey& key);
  // Adds the texture as the most recently used, then evicts from the least recently used end while the total
  // is over the budget (the new texture included).
  void insert(const RuntimeTextureKey& key, std::shared_ptr<TextureRef> texture, uint64_t byteSize);
  void clear();
  uint64_t bytes() const { return m_bytes; }
  size_t size() const { return m_entries.size(); }

 private:
  absl::flat_hash_map<RuntimeTextureKey, CachedReplacement, RuntimeTextureKeyHash> m_entries;
  std::list<RuntimeTextureKey> m_recency;  // most recently used first
  uint64_t m_bytes = 0;
};
}  // namespace tessera::gfx::texture_replacement
