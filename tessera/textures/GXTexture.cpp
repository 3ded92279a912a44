// Texture objects: initialisers, loads into texture maps with id and version, buffer sizes, coordinate scales.
#include "tessera/textures/GXTexture.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "tessera/core/gx_texture_ids.h"
#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_shadow.h"

using namespace tessera::gx;

namespace {
// The register number goes in the top byte of a BP word. Maps 4 to 7 sit 0x20 above maps 0 to 3
// instead of following on, so numbers are looked up, not computed as base plus map: map 5 has mode
// 0 register 0xA1.
constexpr uint8_t GXTexMode0Ids[8] = {0x80, 0x81, 0x82, 0x83, 0xA0, 0xA1, 0xA2, 0xA3};
constexpr uint8_t GXTexMode1Ids[8] = {0x84, 0x85, 0x86, 0x87, 0xA4, 0xA5, 0xA6, 0xA7};
constexpr uint8_t GXTexImage0Ids[8] = {0x88, 0x89, 0x8A, 0x8B, 0xA8, 0xA9, 0xAA, 0xAB};
constexpr uint8_t GXTexImage1Ids[8] = {0x8C, 0x8D, 0x8E, 0x8F, 0xAC, 0xAD, 0xAE, 0xAF};
constexpr uint8_t GXTexImage2Ids[8] = {0x90, 0x91, 0x92, 0x93, 0xB0, 0xB1, 0xB2, 0xB3};
constexpr uint8_t GXTexImage3Ids[8] = {0x94, 0x95, 0x96, 0x97, 0xB4, 0xB5, 0xB6, 0xB7};
constexpr uint8_t GXTexTlutIds[8] = {0x98, 0x99, 0x9A, 0x9B, 0xB8, 0xB9, 0xBA, 0xBB};
// Indexed by the API's minification filter, 0 to 5; the result fills the three-bit field at bit 5
// of mode 0. Range-check the filter before indexing.
constexpr uint32_t GX2HWFiltConv[6] = {0, 4, 1, 5, 2, 6};
constexpr uint32_t kLinear = 1;

// Replaces the old register number instead of OR-ing over it, so an object that was loaded into
// one map can be loaded into another: 0x800000D5 with register 0xA1 becomes 0xA10000D5.
uint32_t with_top_byte(uint32_t word, uint8_t reg) { return (word & 0xFFFFFF) | uint32_t{reg} << 24; }

// Unsigned fixed point in sixteenths: 2.5 gives 40, and the upper clamp of 10 gives 160, which
// fits the eight-bit field.
uint32_t lod_fixed(float lod) { return static_cast<uint32_t>(std::clamp(lod, 0.0f, 10.0f) * 16); }
// Signed fixed point in 1/32 steps, kept as an eight-bit two's complement value: -1 gives 0xE0 and
// -4 gives 0x80. The upper clamp stays below 4 because 4 * 32 = 128 would also be 0x80 and read as
// -4. The cast goes through int32_t because converting a negative float straight to unsigned is
// undefined.
uint32_t bias_fixed(float bias) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::clamp(bias, -4.0f, 3.99f) * 32)) & 0xFF;
}

// The filter bits 4-7: magnification linear, minification as the hardware code.
bool set_filter(GXTexObj* obj, uint32_t minFilt, uint32_t magFilt) {
  // A rejected filter leaves the object as it was.
  if (out_of_range("texture object: minification filter", minFilt, 6)) return false;
  obj->mode0 = set_bits(set_bits(obj->mode0, 4, 1, magFilt == kLinear), 5, 3, GX2HWFiltConv[minFilt]);
  return true;
}

void init_tex_obj(GXTexObj* obj, const void* data, uint16_t width, uint16_t height, uint32_t format,
                  uint32_t wrapS, uint32_t wrapT, bool mipmap) {
  *obj = {};
  obj->width = width;
  obj->height = height;
  obj->format = format;
  obj->flags = kTexObjDirectColor;
  // Every initialisation takes a new id, so caches keyed by id treat a reused record as a
  // different texture, even with the same data pointer.
  obj->id = next_tex_obj_id();
  obj->version = 1;
  // 0x10 is the linear magnification bit. 0xC0 puts hardware filter code 6 in bits 5 to 7 and 0x80
  // puts code 4 there, the codes for API filters 5 and 1. With both wraps 1 and mipmaps, the word
  // is 0xD5.
  obj->mode0 = (wrapS & 3) | (wrapT & 3) << 2 | 0x10 | (mipmap ? 0xC0 : 0x80);
  if (mipmap) {
    obj->flags |= kTexObjMipmap;
    const uint32_t largest = std::max(width, height);
    // The highest mip level is the floor of log2 of the larger side: 64x16 gives 31 - 25 = 6,
    // stored as 96 sixteenths in the maximum LOD byte. A zero size is handled apart, since 31 - 32
    // would wrap around.
    const uint32_t levels = largest == 0 ? 0 : 31 - std::countl_zero(largest);
    obj->mode1 = (levels * 16) << 8;
  }
  // Sizes are packed minus one in ten bits each, so 640x480 is stored as 639 and 479. Only the low
  // four bits of the format fit, which is why the full values are also kept in their own fields.
  // The 0xFF top byte gives way to a register number when the object is loaded.
  obj->image0 = 0xFF000000 | (format & 0xF) << 20 | ((height - 1u) & 0x3FF) << 10 | ((width - 1u) & 0x3FF);
  obj->data = data;
}

}  // namespace

namespace tessera::gx {
uint32_t effective_width(const GXTexObj_& obj) {
  // Zero means the explicit field is unset; the packed value is then raised by one again, 639 to
  // 640.
  return obj.width != 0 ? obj.width : (bits(obj.image0, 0, 10) + 1) & 0x3FF;
}
uint32_t effective_height(const GXTexObj_& obj) {
  return obj.height != 0 ? obj.height : (bits(obj.image0, 10, 10) + 1) & 0x3FF;
}
uint32_t effective_format(const GXTexObj_& obj) {
  // Format 0 is a real format, so all ones marks the unset field. The packed fallback can return
  // only values 0 to 15.
  return obj.format != 0xFFFFFFFF ? obj.format : bits(obj.image0, 20, 4);
}
}  // namespace tessera::gx

void GXInitTexObj(GXTexObj* obj, const void* data, uint16_t width, uint16_t height, GXTexFmt format,
                  uint32_t wrapS, uint32_t wrapT, bool mipmap) {
  init_tex_obj(obj, data, width, height, format, wrapS, wrapT, mipmap);
}

void GXInitTexObjCI(GXTexObj* obj, const void* data, uint16_t width, uint16_t height, uint32_t format,
                    uint32_t wrapS, uint32_t wrapT, bool mipmap, uint32_t tlutName) {
  init_tex_obj(obj, data, width, height, format, wrapS, wrapT, mipmap);
  obj->tlut = tlutName;
  // Overwrites the flags set by the shared initialiser to drop kTexObjDirectColor; its absence is
  // what makes GXLoadTexObj write the palette register. Both this and the palette name must follow
  // that call, which resets the record.
  obj->flags = mipmap ? kTexObjMipmap : 0;
}

void GXInitTexObjLOD(GXTexObj* obj, uint32_t minFilt, uint32_t magFilt, float minLod, float maxLod, float lodBias,
                     bool biasClamp, bool edgeLod, uint32_t maxAniso) {
  if (out_of_range("GXInitTexObjLOD: minification filter", minFilt, 6)) return;
  // Clears bits 4 to 21, every field rewritten below, and keeps the wrap modes in bits 0 to 3.
  uint32_t mode0 = set_bits(obj->mode0, 4, 18, 0);
  mode0 = set_bits(mode0, 4, 1, magFilt == kLinear);
  mode0 = set_bits(mode0, 5, 3, GX2HWFiltConv[minFilt]);
  // The bit has the opposite sense of the parameter: it is set when edge LOD is off.
  // GXInitTexObjEdgeLOD inverts it the same way.
  mode0 = set_bits(mode0, 8, 1, !edgeLod);
  mode0 = set_bits(mode0, 9, 8, bias_fixed(lodBias));
  mode0 = set_bits(mode0, 19, 2, maxAniso);
  obj->mode0 = set_bits(mode0, 21, 1, biasClamp);
  obj->mode1 = set_bits(set_bits(obj->mode1, 0, 8, lod_fixed(minLod)), 8, 8, lod_fixed(maxLod));
}

void GXInitTexObjData(GXTexObj* obj, const void* data) {
  obj->data = data;
  // The id stays and the version moves on, which tells a texture cached from the old data apart
  // from the new one.
  ++obj->version;
}
void GXInitTexObjWrapMode(GXTexObj* obj, uint32_t wrapS, uint32_t wrapT) {
  // Wrap, filter and LOD setters change only the mode words, not texels, so id and version stay as
  // they are.
  obj->mode0 = set_bits(set_bits(obj->mode0, 0, 2, wrapS), 2, 2, wrapT);
}
void GXInitTexObjTlut(GXTexObj* obj, uint32_t tlutName) { obj->tlut = tlutName; }
void GXInitTexObjFilter(GXTexObj* obj, uint32_t minFilt, uint32_t magFilt) { set_filter(obj, minFilt, magFilt); }
void GXInitTexObjMaxLOD(GXTexObj* obj, float lod) { obj->mode1 = set_bits(obj->mode1, 8, 8, lod_fixed(lod)); }
void GXInitTexObjMinLOD(GXTexObj* obj, float lod) { obj->mode1 = set_bits(obj->mode1, 0, 8, lod_fixed(lod)); }
void GXInitTexObjLODBias(GXTexObj* obj, float bias) { obj->mode0 = set_bits(obj->mode0, 9, 8, bias_fixed(bias)); }
void GXInitTexObjBiasClamp(GXTexObj* obj, bool on) { obj->mode0 = set_bits(obj->mode0, 21, 1, on); }
void GXInitTexObjEdgeLOD(GXTexObj* obj, bool on) { obj->mode0 = set_bits(obj->mode0, 8, 1, !on); }
void GXInitTexObjMaxAniso(GXTexObj* obj, uint32_t maxAniso) { obj->mode0 = set_bits(obj->mode0, 19, 2, maxAniso); }
void GXInitTexObjUserData(GXTexObj* obj, void* userData) { obj->userData = userData; }
void* GXGetTexObjUserData(const GXTexObj* obj) { return obj->userData; }
void GXDestroyTexObj(GXTexObj* obj) { obj->id = 0; }

void GXLoadTexObj(GXTexObj* obj, GXTexMapID map) {
  if (out_of_range("GXLoadTexObj: texture map", map, 8)) return;
  // The object's own words are retagged for this map, so the shadow copies below carry the
  // register numbers too.
  obj->mode0 = with_top_byte(obj->mode0, GXTexMode0Ids[map]);
  obj->mode1 = with_top_byte(obj->mode1, GXTexMode1Ids[map]);
  obj->image0 = with_top_byte(obj->image0, GXTexImage0Ids[map]);
  obj->image3 = with_top_byte(obj->image3, GXTexImage3Ids[map]);
  write_bp(obj->mode0);
  write_bp(obj->mode1);
  write_bp(obj->image0);
  write_bp(uint32_t{GXTexImage1Ids[map]} << 24);
  write_bp(uint32_t{GXTexImage2Ids[map]} << 24);
  write_bp(obj->image3);
  // Only indexed textures name a palette; direct-colour ones leave this map's palette register
  // untouched.
  if ((obj->flags & kTexObjDirectColor) == 0) write_bp(uint32_t{GXTexTlutIds[map]} << 24 | (obj->tlut & 0xFFFFFF));
  __gx->texImage0[map] = obj->image0;
  __gx->texMode0[map] = obj->mode0;
  // Coordinate scales depend on the texture size, which may just have changed.
  __gx->dirtyState |= dirty::TexCoordScales;

  // The registers cannot carry a host pointer, full size, id or version, so these follow as an
  // extension command. Its 38 payload bytes have no field tags: order and widths must match what
  // the reader of the stream expects.
  write_extension(tessera_cmd::LoadTexture);
  fifo::put_u8(static_cast<uint8_t>(map));
  fifo::put_u64(reinterpret_cast<uintptr_t>(obj->data));
  fifo::put_u32(effective_width(*obj));
  fifo::put_u32(effective_height(*obj));
  fifo::put_u32(effective_format(*obj));
  fifo::put_u32(obj->tlut);
  fifo::put_u8(obj->flags & kTexObjMipmap);
  fifo::put_u64(obj->id);
  fifo::put_u32(obj->version);
}

uint32_t GXGetTexBufferSize(uint16_t width, uint16_t height, uint32_t format, bool mipmap, uint8_t maxLod) {
  struct Block {
    uint32_t w, h, bytes;
  };
  // Formats not listed below count as one 32-byte block per texel.
  Block block{1, 1, 32};
  switch (format) {
    case 0x00: case 0x08: case 0x0E: case 0x20: case 0x30: block = {8, 8, 32}; break;
    case 0x01: case 0x02: case 0x09: case 0x11: case 0x22: case 0x27: case 0x28: case 0x29: case 0x2A: case 0x39:
    case 0x3A: block = {8, 4, 32}; break;
    case 0x03: case 0x04: case 0x05: case 0x0A: case 0x13: case 0x23: case 0x2B: case 0x2C: case 0x3C:
      block = {4, 4, 32};
      break;
    case 0x06: case 0x16: block = {4, 4, 64}; break;
    default: break;
  }
  const bool linear = format == 0x41 || format == 0x46;
  const auto level_size = [&](uint64_t w, uint64_t h) -> uint64_t {
    if (linear) return w * h * (format == 0x46 ? 4 : 1);
    // Partial blocks are rounded up: a 10x10 texture in 4x4 blocks of 32 bytes takes 3 * 3 * 32 =
    // 288 bytes.
    return ((w + block.w - 1) / block.w) * ((h + block.h - 1) / block.h) * block.bytes;
  };
  uint64_t w = width, h = height;
  uint64_t total = level_size(w, h);
  if (mipmap) {
    // maxLod is the last level included, and the chain also ends after 1x1. An 8x8 texture of
    // format 0x05 with maxLod 10 adds 128 + 32 + 32 + 32 = 224 bytes.
    for (uint32_t level = 1; level <= maxLod && !(w == 1 && h == 1); ++level) {
      w = std::max<uint64_t>(w / 2, 1);
      h = std::max<uint64_t>(h / 2, 1);
      total += level_size(w, h);
    }
  }
  // The sum is kept in 64 bits and capped here, since a 65535x65535 texture at four bytes per
  // texel exceeds 32 bits.
  return static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFF));
}

const void* GXGetTexObjData(const GXTexObj* obj) { return obj->data; }
uint32_t GXGetTexObjTlut(const GXTexObj* obj) { return obj->tlut; }
bool GXGetTexObjMipMap(const GXTexObj* obj) { return obj->flags & kTexObjMipmap; }
uint16_t GXGetTexObjWidth(const GXTexObj* obj) { return static_cast<uint16_t>(effective_width(*obj)); }
uint16_t GXGetTexObjHeight(const GXTexObj* obj) { return static_cast<uint16_t>(effective_height(*obj)); }
GXTexFmt GXGetTexObjFmt(const GXTexObj* obj) { return effective_format(*obj); }
uint32_t GXGetTexObjWrapS(const GXTexObj* obj) { return bits(obj->mode0, 0, 2); }
uint32_t GXGetTexObjWrapT(const GXTexObj* obj) { return bits(obj->mode0, 2, 2); }

namespace {
void send_scale(uint32_t coord) {
  write_bp(__gx->suTs0[coord]);
  write_bp(__gx->suTs1[coord]);
}
}  // namespace

void GXSetTexCoordScaleManually(uint32_t coord, bool enable, uint16_t ss, uint16_t ts) {
  if (out_of_range("GXSetTexCoordScaleManually: texture coordinate", coord, 8)) return;
  __gx->manualScaleMask = static_cast<uint8_t>(set_bits(__gx->manualScaleMask, coord, 1, enable));
  // Switching manual scaling off only clears the mask bit; the shadow words keep the last scale
  // and nothing is sent.
  if (!enable) return;
  // The scale is stored minus one in the low 16 bits, so 256 becomes 255; the bias and wrap bits
  // above it are preserved.
  __gx->suTs0[coord] = set_bits(__gx->suTs0[coord], 0, 16, ss - 1u);
  __gx->suTs1[coord] = set_bits(__gx->suTs1[coord], 0, 16, ts - 1u);
  send_scale(coord);
}

void GXSetTexCoordCylWrap(uint32_t coord, bool s, bool t) {
  if (out_of_range("GXSetTexCoordCylWrap: texture coordinate", coord, 8)) return;
  __gx->suTs0[coord] = set_bits(__gx->suTs0[coord], 17, 1, s);
  __gx->suTs1[coord] = set_bits(__gx->suTs1[coord], 17, 1, t);
  // The shadow always takes the change, but it is sent at once only for a manually scaled
  // coordinate.
  if ((__gx->manualScaleMask >> coord) & 1) send_scale(coord);
}

void GXSetTexCoordBias(uint32_t coord, bool s, bool t) {
  if (out_of_range("GXSetTexCoordBias: texture coordinate", coord, 8)) return;
  __gx->suTs0[coord] = set_bits(__gx->suTs0[coord], 16, 1, s);
  __gx->suTs1[coord] = set_bits(__gx->suTs1[coord], 16, 1, t);
  if ((__gx->manualScaleMask >> coord) & 1) send_scale(coord);
}
