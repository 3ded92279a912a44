// Vertex arrays, texture-coordinate generation, lines and points.
#include "tessera/gx/gx_texgen.h"

#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_shadow.h"

using namespace tessera::gx;

// Encodes vertex array, texture generator, line and point settings as CP, XF, BP and extension
// commands. An array's host address, size and byte order must follow its extension opcode in that
// order, before the separate stride load. Attributes below GX_VA_POS wrap to a huge index and are
// dropped. Fields that share a word are edited in the shadow first, so line and point sizes, for
// example, keep each other's values.
void GXSetArray(GXAttr attr, const void* base, uint32_t size, uint8_t stride, bool littleEndian) {
  const uint32_t array = attr == GX_VA_NBT ? 1 : attr - GX_VA_POS;
  if (out_of_range("GXSetArray: attribute array", array, 16)) return;
  write_extension(static_cast<uint16_t>(tessera_cmd::LoadArrayBase + array));
  fifo::put_u64(reinterpret_cast<uintptr_t>(base));
  fifo::put_u32(size);
  fifo::put_u8(littleEndian);
  write_cp(static_cast<uint8_t>(cp_reg::ArrayStride + array), stride);
}

uint32_t tessera::gx::texgen_word(uint32_t type, uint32_t src) {
  static constexpr uint32_t kRows[12] = {0x004, 0x084, 0x184, 0x204, 0x280, 0x300,
                                         0x380, 0x400, 0x480, 0x500, 0x580, 0x600};
  const uint32_t base = src < 12 ? kRows[src] : src <= 18 ? 0x280 : src <= 20 ? 0x100 : 0x280;
  if (type == 0) return base | 0x2;
  if (type == 1) return base;
  // Types 2-9 carry a light number in bits 15-17 and a source coordinate in bits 12-14. Type 4
  // with source 13 gives 0x11290.
  if (type >= 2 && type <= 9) return base | 0x10 | ((src - 12) & 7) << 12 | (type - 2) << 15;
  if (type == 10) return 0x120 | (src != 19 ? 0x10 : 0) | (src <= 3 ? 0x4 : 0);
  return 0;
}

void GXSetTexCoordGen2(uint32_t id, uint32_t type, uint32_t src, uint32_t mtx, bool normalize, uint32_t postMtx) {
  if (out_of_range("GXSetTexCoordGen2: texture coordinate", id, 8)) return;
  write_xf(static_cast<uint16_t>(0x1040 + id), texgen_word(type, src));
  // Post matrices count from 64, so 125 is sent as 61. Clearing bit 8 leaves it to the normalise
  // flag alone.
  write_xf(static_cast<uint16_t>(0x1050 + id), ((postMtx - 64) & ~0x100u) | uint32_t{normalize} << 8);
  if (id < 4) {
    // Bits 0-5 of matIdxA belong to the position matrix, so coordinate 0 starts at bit 6 and
    // coordinate 4 opens matIdxB.
    __gx->matIdxA = set_bits(__gx->matIdxA, 6 + 6 * id, 6, mtx);
  } else {
    __gx->matIdxB = set_bits(__gx->matIdxB, 6 * (id - 4), 6, mtx);
  }
  // Slot 0 is the position matrix, hence the plus one.
  __GXSetMatrixIndex(id + 1);
}

void GXSetNumTexGens(uint8_t count) {
  __gx->genMode = set_bits(__gx->genMode, 0, 4, count);
  write_xf(0x103F, uint32_t{count});
  __gx->dirtyState |= dirty::GenMode;
}

void GXSetLineWidth(uint8_t width, uint32_t texOffsets) {
  __gx->lpSize = set_bits(set_bits(__gx->lpSize, 0, 8, width), 16, 3, texOffsets);
  write_bp(__gx->lpSize);
}

void GXSetPointSize(uint8_t size, uint32_t texOffsets) {
  __gx->lpSize = set_bits(set_bits(__gx->lpSize, 8, 8, size), 19, 3, texOffsets);
  write_bp(__gx->lpSize);
}

void GXEnableTexOffsets(uint32_t coord, bool line, bool point) {
  if (out_of_range("GXEnableTexOffsets: texture coordinate", coord, 8)) return;
  __gx->suTs0[coord] = set_bits(set_bits(__gx->suTs0[coord], 18, 1, line), 19, 1, point);
  write_bp(__gx->suTs0[coord]);
}

void GXGetLineWidth(uint8_t* width, uint32_t* texOffsets) {
  *width = static_cast<uint8_t>(bits(__gx->lpSize, 0, 8));
  *texOffsets = bits(__gx->lpSize, 16, 3);
}

void GXGetPointSize(uint8_t* size, uint32_t* texOffsets) {
  *size = static_cast<uint8_t>(bits(__gx->lpSize, 8, 8));
  *texOffsets = bits(__gx->lpSize, 19, 3);
}
