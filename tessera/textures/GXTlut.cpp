// Palette (TLUT) objects: ids shared through the identity map, versions from the palette's contents, loads.
#include <absl/container/flat_hash_map.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "tessera/core/gx_texture_ids.h"
#include "tessera/core/capped_warning.h"
#include "tessera/core/logging.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/replacement/texture_replacement.h"
#include "tessera/textures/GXTexture.h"

using namespace tessera::gx;

namespace {
constexpr tessera::Module Log{"tessera::gx"};
constexpr size_t kMaxIdentities = 4096;
constexpr uint32_t kTlutSlots = 20;

// Ids start at 1 because 0 marks an object without an id, as GXDestroyTlutObj leaves it.
uint64_t sNextTexObjId = 1;
uint64_t sNextTlutObjId = 1;
uint32_t sNextRepointedTlutDataVersion = 0;

// The palette hash is deliberately not part of the key: changed bytes must find the same record so
// that its version can advance. Equality and hashing have to cover the same fields.
struct TlutIdentity {
  const void* data;
  uint32_t format;
  uint16_t entries;
  bool operator==(const TlutIdentity&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const TlutIdentity& identity) {
    return H::combine(std::move(h), identity.data, identity.format, identity.entries);
  }
};
struct TlutIdentityRecord {
  uint64_t id;
  uint32_t version;
  uint64_t paletteHash;
};

absl::flat_hash_map<TlutIdentity, TlutIdentityRecord>& sTlutIdentities() {
  static absl::flat_hash_map<TlutIdentity, TlutIdentityRecord> identities;
  return identities;
}

// Stays within 1 to 0x7FFFFFFF, leaving bit 31 free for the versions GXInitTlutObjData hands out.
uint32_t next_version(uint32_t version) { return version >= 0x7FFFFFFF ? 1 : version + 1; }
}  // namespace

namespace tessera::gx {
uint64_t next_tex_obj_id() { return sNextTexObjId++; }

uint64_t next_tlut_obj_id() { return sNextTlutObjId++; }

void set_next_tex_obj_id_for_testing(uint64_t id) { sNextTexObjId = id; }

void set_next_tlut_obj_id_for_testing(uint64_t id) { sNextTlutObjId = id; }
}  // namespace tessera::gx

void GXInitTlutObj(GXTlutObj* tlut, const void* data, GXTlutFmt format, uint16_t entries) {
  *tlut = {};
  tlut->data = data;
  tlut->format = format;
  tlut->entries = entries;
  tlut->tlutWord = format << 10;
  tlut->loadWord = 0x64000000;
  // The palette bytes are read to key its identity: only inside host memory the runtime registered.
  const bool readable = data != nullptr && entries != 0 && host_range_registered(data, uint64_t{entries} * 2);
  if (data != nullptr && entries != 0 && !readable) {
    static tessera::WarningCap cap{"palettes outside registered host memory", 1};
    if (cap.allows()) Log.warn("GXInitTlutObj: palette of {} entries is outside registered host memory; not hashed", entries);
  }
  if (!readable) {
    // Without readable contents a later change could not be noticed, so each initialisation counts
    // as a new palette.
    tlut->id = next_tlut_obj_id();
    tlut->version = 1;
  } else {
    const uint64_t hash = XXH3_64bits(data, size_t{entries} * 2);
    auto& identities = sTlutIdentities();
    // Bounds the map by starting over. Objects already initialised keep their copied id and
    // version; the next initialisation of a forgotten palette gets a new id.
    if (identities.size() >= kMaxIdentities) identities.clear();
    auto [it, inserted] = identities.try_emplace(TlutIdentity{data, format, entries});
    TlutIdentityRecord& record = it->second;
    if (inserted) {
      record = {next_tlut_obj_id(), 1, hash};
    } else if (record.paletteHash != hash) {
      record.paletteHash = hash;
      // Same palette memory, new contents: the id is kept and only the version changes.
      record.version = next_version(record.version);
    }
    tlut->id = record.id;
    tlut->version = record.version;
  }
  // Comes last because the record passed on must already have its id and version.
  tessera::gfx::texture_replacement::register_tlut(tlut, data, format, entries);
}

void GXInitTlutObjData(GXTlutObj* tlut, const void* data) {
  tlut->data = data;
  sNextRepointedTlutDataVersion = next_version(sNextRepointedTlutDataVersion);
  // Repointing keeps the id and does not read the new data. Its versions come from one counter for
  // all objects, with bit 31 set (the first is 0x80000001), so they cannot equal a version from
  // the identity map.
  tlut->version = sNextRepointedTlutDataVersion | 0x80000000;
}

void GXLoadTlut(const GXTlutObj* tlut, uint32_t slot) {
  if (out_of_range("GXLoadTlut: TLUT slot", slot, kTlutSlots)) return;
  __GXFlushTextureState();
  write_bp(tlut->loadWord);
  // Entry count minus one from bit 10, slot in the low bits: 256 entries into slot 3 give
  // 0x6503FC03.
  write_bp(0x65000000 | ((uint32_t{tlut->entries} - 1) << 10 & 0xFFFC00) | (slot & 0xF003FF));
  __GXFlushTextureState();
  tessera::gfx::texture_replacement::load_tlut(tlut, slot);
  // The host-side details follow as 27 untagged payload bytes, whose order and widths are fixed by
  // the reader.
  write_extension(tessera_cmd::LoadTlut);
  fifo::put_u8(static_cast<uint8_t>(slot));
  fifo::put_u64(reinterpret_cast<uintptr_t>(tlut->data));
  fifo::put_u32(tlut->format);
  fifo::put_u16(tlut->entries);
  fifo::put_u64(tlut->id);
  fifo::put_u32(tlut->version);
}

void GXDestroyTlutObj(GXTlutObj* tlut) {
  if (tlut->id != 0) {
    // The eviction travels in the same command stream as the loads, so it stays behind those
    // already written. Zeroing the id afterwards makes a second destroy send nothing.
    write_extension(tessera_cmd::EvictTlut);
    fifo::put_u64(tlut->id);
  }
  tlut->id = 0;
}
