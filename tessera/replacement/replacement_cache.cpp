// The replacement cache's recency list and byte budget.
#include "tessera/replacement/replacement_cache.h"

#include <algorithm>

namespace tessera::gfx::texture_replacement {
// Keeps textures by key in a hash map, with a list of the same keys giving their order of use.
// Each map entry holds its list position, so a hit is moved to the front without a search, and
// splice leaves that iterator valid. Inserting replaces an old entry first, then evicts from the
// back.
std::shared_ptr<TextureRef> ReplacementCache::find(const RuntimeTextureKey& key) {
  const auto it = m_entries.find(key);
  if (it == m_entries.end()) return nullptr;
  m_recency.splice(m_recency.begin(), m_recency, it->second.recency);
  return it->second.texture;
}

void ReplacementCache::insert(const RuntimeTextureKey& key, std::shared_ptr<TextureRef> texture, uint64_t byteSize) {
  if (const auto old = m_entries.find(key); old != m_entries.end()) {
    m_bytes -= std::min(m_bytes, old->second.byteSize);
    m_recency.erase(old->second.recency);
    m_entries.erase(old);
  }
  m_recency.push_front(key);
  m_entries[key] = CachedReplacement{std::move(texture), byteSize, m_recency.begin()};
  m_bytes += byteSize;
  // With a 4 GiB budget, adding 2 GiB to 3 GiB evicts until at most 4 GiB remain.
  while (m_bytes > kReplacementCacheBudget && !m_recency.empty()) {
    const auto it = m_entries.find(m_recency.back());
    m_recency.pop_back();
    if (it == m_entries.end()) continue;
    m_bytes -= std::min(m_bytes, it->second.byteSize);
    m_entries.erase(it);
  }
}

void ReplacementCache::clear() {
  m_entries.clear();
  m_recency.clear();
  m_bytes = 0;
}
}  // namespace tessera::gfx::texture_replacement
