// The palettes the game initialised and the one loaded in each TLUT slot, for hashing paletted textures.
#pragma once

#include <cstdint>
#include <vector>

#include "tessera/decoding/gx_texture_format.h"

struct GXTlutObj;

namespace tessera::gfx::texture_replacement {
inline constexpr uint32_t kTlutSlots = 20;
inline constexpr size_t kMaxPendingTluts = 4096;

struct TlutMetadata {
  uint32_t byteSize = 0;  // entry count x 2
  GXTlutFmt format = GX_TL_IA8;
  uint16_t entryCount = 0;
  bool valid = false;
  const GXTlutObj* object = nullptr;
  std::vector<uint8_t> bytes;  // big-endian entries as the game stored them
};

// The palette loaded in `slot`; null for a slot past 19 or one without a valid palette.
const TlutMetadata* get_loaded_tlut(uint32_t slot);
// Forgets every pending and loaded palette.
void clear_tlut_records();
}  // namespace tessera::gfx::texture_replacement
