// Palette tracking: copies of initialised palettes until their first load, then one record per TLUT slot.
#include "tessera/replacement/replacement_tlut.h"

#include <absl/container/flat_hash_map.h>

#include <array>

#include "tessera/core/config.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/replacement/texture_replacement.h"

namespace tessera::gfx::texture_replacement {
namespace {
// Follows palettes from initialisation to use. register_tlut copies the palette bytes under the
// object's address, load_tlut moves that copy into a slot, and get_loaded_tlut shows the slot to
// code that needs the colours. The two function-local tables are shared without a lock, so calls
// must come from one thread.
absl::flat_hash_map<const GXTlutObj*, TlutMetadata>& PendingTluts() {
  static absl::flat_hash_map<const GXTlutObj*, TlutMetadata> pending;
  return pending;
}

std::array<TlutMetadata, kTlutSlots>& LoadedTluts() {
  static std::array<TlutMetadata, kTlutSlots> loaded;
  return loaded;
}
}  // namespace

void register_tlut(const GXTlutObj* tlut, const void* data, uint32_t format, uint16_t entries) {
  if (!g_config.replaceTextures || tlut == nullptr || data == nullptr) return;
  const uint32_t byteSize = uint32_t{entries} * 2;
  // The palette lies in guest memory; a pointer outside it is not read.
  if (!gx::host_range_registered(data, byteSize)) return;
  auto& pending = PendingTluts();
  // A full table is emptied for a new object, which bounds palettes that are initialised but never
  // loaded. An object already pending just has its record replaced.
  if (pending.size() >= kMaxPendingTluts && !pending.contains(tlut)) pending.clear();
  const auto* bytes = static_cast<const uint8_t*>(data);
  pending[tlut] = TlutMetadata{byteSize, static_cast<GXTlutFmt>(format), entries, true, tlut,
                               std::vector<uint8_t>(bytes, bytes + byteSize)};
}

void load_tlut(const GXTlutObj* tlut, uint32_t slot) {
  if (!g_config.replaceTextures || slot >= kTlutSlots) return;
  auto& pending = PendingTluts();
  auto& loaded = LoadedTluts();
  if (const auto it = pending.find(tlut); it != pending.end()) {
    loaded[slot] = std::move(it->second);
    pending.erase(it);
    return;
  }
  // A repeated load finds nothing pending, so the record is copied from a slot that still holds
  // it: an object in slot 3 loaded into slot 5 is then in both.
  for (const TlutMetadata& record : loaded) {
    if (record.valid && record.object == tlut) {
      if (&record != &loaded[slot]) loaded[slot] = TlutMetadata(record);
      return;
    }
  }
  // An unknown palette empties the slot, so its former palette is not taken for the new one.
  loaded[slot] = TlutMetadata{};
}

const TlutMetadata* get_loaded_tlut(uint32_t slot) {
  if (slot >= kTlutSlots || !LoadedTluts()[slot].valid) return nullptr;
  // Points into the slot itself, so a later load_tlut or clear_tlut_records changes what the
  // caller sees.
  return &LoadedTluts()[slot];
}

void clear_tlut_records() {
  PendingTluts().clear();
  LoadedTluts().fill(TlutMetadata{});
}
}  // namespace tessera::gfx::texture_replacement
