// Immediate-mode primitives: the draw header, per-attribute tracking and the conversion of caller values.
#include "tessera/gx/gx_immediate.h"

#include <algorithm>
#include <cmath>

#include "tessera/core/logging.h"
#include "tessera/fifo/fifo.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_state.h"

using namespace tessera::gx;

namespace {
// Turns immediate-mode vertex calls into vertex data in the FIFO. GXBegin writes the draw header
// and prepares a cache of attribute formats decoded from the shadow registers. The typed writers
// look up their attribute there, convert the values and advance a cursor along the chain of
// present attributes, which wraps to the first one for the next vertex. GXEnd checks the byte
// count, resets the cursor and drains the FIFO unless a list is being recorded. Cursor and cache
// are shared by the whole file, so one primitive can be open at a time.
constexpr tessera::Module Log{"tessera::gx"};
// Ends the chain of present attributes and also stands for a cursor that is on no attribute.
constexpr uint32_t kNone = 255;

// The decoded format of one attribute. components is the number of counted writes that complete
// it, which is not always its number of values: a direct colour counts as one, and so does an
// indexed position. next is the following attribute that the descriptor has.
struct ActiveAttrFmt {
  uint32_t cntCode;
  uint32_t type;
  uint8_t frac;
  uint32_t attrType;
  uint32_t components;
  uint32_t next;
};
// Stands in for attribute numbers beyond the table. Its attrType of 0 makes present() false and
// the typed writers drop the value.
constexpr ActiveAttrFmt kDisabled{1, 4, 0, 0, 1, kNone};

// Holds every input that rebuild_vtx_cache reads. An input added there must be added here too, or
// a change to it would leave a stale cache in use.
struct VtxCacheKey {
  uint32_t fmt, vcdLo, vcdHi, vatA, vatB, vatC;
  uint8_t hasNormal, hasNbt;
  bool operator==(const VtxCacheKey&) const = default;
};

struct VtxCache {
  bool valid = false;
  VtxCacheKey key{};
  uint32_t first = kNone;
  ActiveAttrFmt attrs[kAttrCount]{};
};

bool sInBegin = false;
uint8_t sBeginPrimitive = 0x90;
uint32_t sBeginVtxFmt = 0;
uint16_t sBeginNVerts = 0;
uint32_t sBeginFifoSize = 0;
// The cursor: the attribute being written and how many of its components are already counted.
uint32_t sWriteAttr = kNone;
uint32_t sWriteAttrComps = 0;
VtxCache sVtxCache;

enum class Kind : uint32_t { Float = 0, Signed = 1, Unsigned = 2 };
struct Scalar {
  Kind kind;
  float f;
  int32_t s;
  uint32_t u;
};
// The overloads remember which type the caller used, because floats are scaled by the fraction
// bits later and integers are not.
Scalar scalar(float v) { return {Kind::Float, v, 0, 0}; }
Scalar scalar(int32_t v) { return {Kind::Signed, static_cast<float>(v), v, static_cast<uint32_t>(v)}; }
Scalar scalar(uint32_t v) { return {Kind::Unsigned, static_cast<float>(v), static_cast<int32_t>(v), v}; }

VtxCacheKey current_key(uint32_t fmt) {
  return {fmt, __gx->vcdLo, __gx->vcdHi, __gx->vatA[fmt], __gx->vatB[fmt], __gx->vatC[fmt], __gx->hasNormal,
          __gx->hasNbt};
}

uint32_t normal_frac(uint32_t type) {
  switch (type) {
    case GX_U8: return 7;
    case GX_S8: return 6;
    case GX_U16: return 15;
    case GX_S16: return 14;
    default: return 0;
  }
}

// Finds a coordinate's fields through a table of bit positions, since they are packed across three
// words. Coordinate 4 is split: count and type start at bit 27 of B, its fraction at bit 0 of C.
// attrType stays 0 until the caller fills it from the descriptor.
ActiveAttrFmt texcoord_format(uint32_t k, uint32_t a, uint32_t b, uint32_t c) {
  struct Place {
    uint32_t word, at, fracWord, fracAt;
  };
  // word index: 0 A, 1 B, 2 C
  static constexpr Place kPlaces[8] = {{0, 21, 0, 25}, {1, 0, 1, 4},   {1, 9, 1, 13},  {1, 18, 1, 22},
                                       {1, 27, 2, 0},  {2, 5, 2, 9},   {2, 14, 2, 18}, {2, 23, 2, 27}};
  const uint32_t words[3] = {a, b, c};
  const Place& p = kPlaces[k];
  const uint32_t cnt = bits(words[p.word], p.at, 1);
  return {cnt, bits(words[p.word], p.at + 1, 3), static_cast<uint8_t>(bits(words[p.fracWord], p.fracAt, 5)),
          0, cnt == 1 ? 2u : 1u, kNone};
}

void rebuild_vtx_cache(uint32_t fmt) {
  const uint32_t lo = __gx->vcdLo, hi = __gx->vcdHi;
  const uint32_t a = __gx->vatA[fmt], b = __gx->vatB[fmt], c = __gx->vatC[fmt];
  VtxCache& cache = sVtxCache;
  // Clears what the previous format left, so that an attribute not set below cannot still look
  // present.
  for (uint32_t attr = 0; attr < kAttrCount; ++attr) cache.attrs[attr] = {1, 4, 0, 0, 1, kNone};
  // The first nine attributes have a single descriptor bit each, so they are either absent or
  // direct.
  for (uint32_t attr = 0; attr <= 8; ++attr) cache.attrs[attr].attrType = bits(lo, attr, 1);
  {
    ActiveAttrFmt& pos = cache.attrs[GX_VA_POS];
    pos = {bits(a, 0, 1), bits(a, 1, 3), static_cast<uint8_t>(bits(a, 4, 5)), bits(lo, 9, 2), 0,
           kNone};
    pos.components = pos.attrType >= GX_INDEX8 ? 1 : pos.cntCode == 1 ? 3 : 2;
  }
  {
    ActiveAttrFmt& nrm = cache.attrs[GX_VA_NRM];
    const uint32_t type = bits(a, 10, 3);
    // Bit 31 overrides the count bit and, for indexed normals, asks for three separate indices.
    // Direct data with a nonzero count takes nine values, which three GXNormal3 calls supply.
    const uint32_t cnt = bits(a, 31, 1) ? 2 : bits(a, 9, 1);
    // The descriptor's normal bits count only while one of the two flags is set.
    const uint32_t attrType = __gx->hasNormal || __gx->hasNbt ? bits(lo, 11, 2) : 0;
    const uint32_t components = attrType >= GX_INDEX8 ? (cnt == 2 ? 3 : 1) : cnt != 0 ? 9 : 3;
    nrm = {cnt, type, static_cast<uint8_t>(normal_frac(type)), attrType, components, kNone};
  }
  cache.attrs[GX_VA_CLR0] = {bits(a, 13, 1), bits(a, 14, 3), 0, bits(lo, 13, 2), 1, kNone};
  cache.attrs[GX_VA_CLR1] = {bits(a, 17, 1), bits(a, 18, 3), 0, bits(lo, 15, 2), 1, kNone};
  for (uint32_t k = 0; k < 8; ++k) {
    ActiveAttrFmt& tex = cache.attrs[GX_VA_TEX0 + k];
    tex = texcoord_format(k, a, b, c);
    tex.attrType = bits(hi, 2 * k, 2);
    if (tex.attrType >= GX_INDEX8) tex.components = 1;
  }
  // Walking backwards gives each entry the nearest present attribute after it. With position,
  // colour 0 and texcoord 0 present, position links to colour 0, colour 0 to texcoord 0, and
  // texcoord 0 to kNone; first ends up as position.
  uint32_t following = kNone;
  for (int attr = GX_VA_TEX7; attr >= 0; --attr) {
    cache.attrs[attr].next = following;
    if (cache.attrs[attr].attrType != GX_NONE) following = static_cast<uint32_t>(attr);
  }
  cache.first = following;
  cache.valid = true;
}

void ensure_vtx_cache(uint32_t fmt) {
  // Keeps the index within the eight formats before the shadow arrays are read.
  if (fmt >= 8) fmt = 0;
  const VtxCacheKey key = current_key(fmt);
  // Each typed writer comes through here, so the usual case is one key comparison; a descriptor or
  // format change between calls still forces a rebuild.
  if (sVtxCache.valid && sVtxCache.key == key) return;
  rebuild_vtx_cache(fmt);
  sVtxCache.key = key;
}

const ActiveAttrFmt& attr_cache(uint32_t attr) { return attr < kAttrCount ? sVtxCache.attrs[attr] : kDisabled; }

bool present(uint32_t attr) { return attr_cache(attr).attrType != GX_NONE; }

// Counts written components inside a primitive and moves on to the next attribute when one is complete.
void count_components(const ActiveAttrFmt& e, uint32_t n) {
  // Outside a primitive there is no vertex to follow, so nothing is counted.
  if (!sInBegin) return;
  sWriteAttrComps += n;
  if (sWriteAttrComps >= e.components) {
    // After the last attribute the cursor returns to the first. With a three-part position and a
    // two-part texcoord, the third value moves to the texcoord and the fifth back to the position.
    sWriteAttr = e.next != kNone ? e.next : sVtxCache.first;
    sWriteAttrComps = 0;
  }
}

void switch_to(uint32_t attr) {
  sWriteAttr = attr;
  sWriteAttrComps = 0;
}

// The member of [begin, end] that the next value of the family belongs to.
uint32_t choose_member(uint32_t begin, uint32_t end) {
  // An attribute of the family already under the cursor goes on receiving values until it is
  // complete.
  if (sInBegin && sWriteAttr >= begin && sWriteAttr <= end && present(sWriteAttr)) return sWriteAttr;
  // Otherwise the search starts just past the cursor. A cursor before the family, or at or beyond
  // its end, starts at begin.
  const uint32_t from = sWriteAttr < end ? std::max(sWriteAttr + 1, begin) : begin;
  for (uint32_t attr = from; attr <= end; ++attr) {
    if (present(attr)) {
      switch_to(attr);
      return attr;
    }
  }
  // The tail had no present member, so the whole family is searched from its start.
  if (from != begin) {
    for (uint32_t attr = begin; attr <= end; ++attr) {
      if (present(attr)) {
        switch_to(attr);
        return attr;
      }
    }
  }
  // With no member present, the absent entry for begin makes the typed writers drop the value.
  return begin;
}

int64_t rounded(float value, uint32_t frac) {
  // Scales to fixed point in double precision: 1.5 with 8 fraction bits becomes 384.
  const double scaled = std::round(static_cast<double>(value) * std::ldexp(1.0, static_cast<int>(frac)));
  // NaN would pass through the clamp, and converting it to an integer is undefined. The clamp does
  // the same job for values too large to convert.
  if (std::isnan(scaled)) return 0;
  return static_cast<int64_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

int64_t integer(const Scalar& v) { return v.kind == Kind::Signed ? int64_t{v.s} : int64_t{v.u}; }

// Floats are scaled by frac, while integers count as already being in the stored fixed-point form.
// Results saturate instead of wrapping, so 300 written as GX_U8 is stored as 255.
void write_numeric_component(uint32_t type, uint32_t frac, const Scalar& v) {
  if (type >= GX_F32) {
    fifo::put_f32(v.kind == Kind::Float ? v.f : v.kind == Kind::Signed ? static_cast<float>(v.s)
                                                                         : static_cast<float>(v.u));
    return;
  }
  const int64_t value = v.kind == Kind::Float ? rounded(v.f, frac) : integer(v);
  switch (type) {
    case GX_U8: return fifo::put_u8(static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255)));
    case GX_S8: return fifo::put_u8(static_cast<uint8_t>(std::clamp<int64_t>(value, -128, 127)));
    case GX_U16: return fifo::put_u16(static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 65535)));
    default: return fifo::put_u16(static_cast<uint16_t>(std::clamp<int64_t>(value, -32768, 32767)));
  }
}

// Writes up to N values of one attribute. An attribute that is absent or indexed writes nothing,
// though inside a primitive the cursor has by then moved to it.
template <size_t N>
void write_numeric_attr(uint32_t attr, const Scalar (&values)[N]) {
  ensure_vtx_cache(sBeginVtxFmt);
  // A call out of descriptor order moves the cursor to its attribute and starts its count again.
  if (sInBegin && attr != sWriteAttr) switch_to(attr);
  const ActiveAttrFmt& e = attr_cache(attr);
  if (e.attrType != GX_DIRECT) return;
  // Surplus values are cut off: a three-value position call on a two-component format writes x and
  // y only.
  const uint32_t left = sWriteAttrComps < e.components ? e.components - sWriteAttrComps : e.components;
  const uint32_t n = std::min<uint32_t>(N, left);
  for (uint32_t i = 0; i < n; ++i) write_numeric_component(e.type, e.frac, values[i]);
  count_components(e, n);
}

template <size_t N>
void write_tex_attr(const Scalar (&values)[N]) {
  // choose_member reads the cache, so the cache must be current before the choice is made.
  ensure_vtx_cache(sBeginVtxFmt);
  write_numeric_attr(choose_member(GX_VA_TEX0, GX_VA_TEX7), values);
}

template <typename... T>
void position(T... v) {
  const Scalar values[] = {scalar(v)...};
  write_numeric_attr(GX_VA_POS, values);
}
template <typename... T>
void normal(T... v) {
  const Scalar values[] = {scalar(v)...};
  write_numeric_attr(GX_VA_NRM, values);
}
template <typename... T>
void texcoord(T... v) {
  const Scalar values[] = {scalar(v)...};
  write_tex_attr(values);
}

// An 8-bit channel reduced to `width` bits.
uint32_t reduce(uint32_t x, uint32_t width) { return (x * ((1u << width) - 1) + 127) / 255; }

// Takes 8-bit channels and packs them in the format's colour type, whichever call supplied them.
void write_color_attr(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  ensure_vtx_cache(sBeginVtxFmt);
  const ActiveAttrFmt& e = attr_cache(choose_member(GX_VA_CLR0, GX_VA_CLR1));
  if (e.attrType != GX_DIRECT) return;
  switch (e.type) {
    // Example: 255, 128, 0 reduces to 31, 32, 0 and packs as 0xFC00.
    case 0: fifo::put_u16(static_cast<uint16_t>(reduce(r, 5) << 11 | reduce(g, 6) << 5 | reduce(b, 5))); break;
    case 1:
      for (uint32_t v : {r, g, b}) fifo::put_u8(static_cast<uint8_t>(v));
      break;
    case 2:
      // The fourth byte is filler; the caller's alpha is not stored in this type.
      for (uint32_t v : {r, g, b, 0xFFu}) fifo::put_u8(static_cast<uint8_t>(v));
      break;
    case 3:
      fifo::put_u16(static_cast<uint16_t>(reduce(r, 4) << 12 | reduce(g, 4) << 8 | reduce(b, 4) << 4 | reduce(a, 4)));
      break;
    case 4: {
      // Four 6-bit channels make 24 bits, sent as three bytes with the highest first.
      const uint32_t packed = reduce(r, 6) << 18 | reduce(g, 6) << 12 | reduce(b, 6) << 6 | reduce(a, 6);
      for (uint32_t shift : {16u, 8u, 0u}) fifo::put_u8(static_cast<uint8_t>(packed >> shift));
      break;
    }
    default:
      for (uint32_t v : {r, g, b, a}) fifo::put_u8(static_cast<uint8_t>(v));
      break;
  }
  // The whole colour counts as one component, however many bytes it took.
  count_components(e, 1);
}

// Colour 0 and texcoord 0 stand for their whole families here, so repeated calls step through the
// members present. Other attributes are taken as named.
void write_index_attr(uint32_t attr, uint32_t index, bool sixteenBit) {
  ensure_vtx_cache(sBeginVtxFmt);
  if (attr == GX_VA_CLR0) {
    attr = choose_member(GX_VA_CLR0, GX_VA_CLR1);
  } else if (attr == GX_VA_TEX0) {
    attr = choose_member(GX_VA_TEX0, GX_VA_TEX7);
  } else if (!(sInBegin && attr == sWriteAttr)) {
    switch_to(attr);
  }
  const ActiveAttrFmt& e = attr_cache(attr);
  // The descriptor's index size beats the caller's: under GX_INDEX8 a 16-bit call with 0x0123
  // sends 0x23. The call's own width decides only when the attribute is not indexed, as for matrix
  // indices.
  if (e.attrType == GX_INDEX16 || (sixteenBit && e.attrType != GX_INDEX8)) {
    fifo::put_u16(static_cast<uint16_t>(index));
  } else {
    fifo::put_u8(static_cast<uint8_t>(index));
  }
  count_components(e, 1);
}

// Maps 0 to 1 onto 0 to 255 and saturates outside it: 0.5 gives 128, and NaN gives 0.
uint8_t unit_to_byte(float x) {
  const float scaled = std::round(x * 255.0f);
  return static_cast<uint8_t>(std::isnan(scaled) ? 0 : std::clamp(scaled, 0.0f, 255.0f));
}
}  // namespace

// Opens a primitive. A rejected format returns before any output, leaving the cursor and saved
// values untouched.
void GXBegin(uint8_t primitive, GXVtxFmt fmt, uint16_t vertexCount) {
  if (out_of_range("GXBegin: vertex format", fmt, 8)) return;
  // Pending state must go out before the header, because the bytes after the header are read as
  // vertices.
  __GXFlushDirtyIfSet();
  // The low three bits carry the format and the rest the primitive: 0x90 with format 2 gives 0x92.
  fifo::put_u8(static_cast<uint8_t>((primitive & 0xF8) | fmt));
  fifo::put_u16(vertexCount);
  sBeginNVerts = vertexCount;
  // Taken after the header, so GXEnd measures vertex bytes alone.
  sBeginFifoSize = fifo::get_buffer_size();
  sBeginPrimitive = primitive;
  sBeginVtxFmt = fmt;
  sInBegin = true;
  ensure_vtx_cache(fmt);
  sWriteAttr = sVtxCache.first;
  sWriteAttrComps = 0;
}

void GXEnd() {
  if (sInBegin) {
    // A drain inside the primitive leaves nothing of it to measure.
    const uint32_t size = fifo::get_buffer_size();
    const uint32_t bytes = size >= sBeginFifoSize ? size - sBeginFifoSize : 0;
    // Equal-sized vertices must divide the total evenly: 36 bytes for 3 vertices pass, 38 trigger
    // the warning. The zero test on the count also prevents a division by zero.
    if (sBeginNVerts != 0 && bytes != 0 && bytes % sBeginNVerts != 0) {
      const uint32_t f = sBeginVtxFmt;
      Log.warn(
          "GXEnd: vertex data not evenly divisible: {} bytes for {} vertices prim={} fmt={} vcdLo=0x{:08x} "
          "vcdHi=0x{:08x} vatA=0x{:08x} vatB=0x{:08x} vatC=0x{:08x}",
          bytes, sBeginNVerts, uint32_t{sBeginPrimitive}, f, __gx->vcdLo, __gx->vcdHi, __gx->vatA[f], __gx->vatB[f],
          __gx->vatC[f]);
    }
    sInBegin = false;
    sWriteAttr = kNone;
    sWriteAttrComps = 0;
  }
  if (!fifo::in_display_list()) fifo::drain();
}

void GXPosition3f32(float x, float y, float z) { position(x, y, z); }
void GXPosition3u16(uint16_t x, uint16_t y, uint16_t z) { position(uint32_t{x}, uint32_t{y}, uint32_t{z}); }
void GXPosition3s16(int16_t x, int16_t y, int16_t z) { position(int32_t{x}, int32_t{y}, int32_t{z}); }
void GXPosition3u8(uint8_t x, uint8_t y, uint8_t z) { position(uint32_t{x}, uint32_t{y}, uint32_t{z}); }
void GXPosition3s8(int8_t x, int8_t y, int8_t z) { position(int32_t{x}, int32_t{y}, int32_t{z}); }
void GXPosition2f32(float x, float y) { position(x, y); }
void GXPosition2u16(uint16_t x, uint16_t y) { position(uint32_t{x}, uint32_t{y}); }
void GXPosition2s16(int16_t x, int16_t y) { position(int32_t{x}, int32_t{y}); }
void GXPosition2u8(uint8_t x, uint8_t y) { position(uint32_t{x}, uint32_t{y}); }
void GXPosition2s8(int8_t x, int8_t y) { position(int32_t{x}, int32_t{y}); }
void GXNormal3f32(float x, float y, float z) { normal(x, y, z); }
void GXNormal3u16(uint16_t x, uint16_t y, uint16_t z) { normal(uint32_t{x}, uint32_t{y}, uint32_t{z}); }
void GXNormal3s16(int16_t x, int16_t y, int16_t z) { normal(int32_t{x}, int32_t{y}, int32_t{z}); }
void GXNormal3u8(uint8_t x, uint8_t y, uint8_t z) { normal(uint32_t{x}, uint32_t{y}, uint32_t{z}); }
void GXNormal3s8(int8_t x, int8_t y, int8_t z) { normal(int32_t{x}, int32_t{y}, int32_t{z}); }
void GXTexCoord2f32(float s, float t) { texcoord(s, t); }
void GXTexCoord2u16(uint16_t s, uint16_t t) { texcoord(uint32_t{s}, uint32_t{t}); }
void GXTexCoord2s16(int16_t s, int16_t t) { texcoord(int32_t{s}, int32_t{t}); }
void GXTexCoord2u8(uint8_t s, uint8_t t) { texcoord(uint32_t{s}, uint32_t{t}); }
void GXTexCoord2s8(int8_t s, int8_t t) { texcoord(int32_t{s}, int32_t{t}); }
void GXTexCoord1f32(float s) { texcoord(s); }
void GXTexCoord1u16(uint16_t s) { texcoord(uint32_t{s}); }
void GXTexCoord1s16(int16_t s) { texcoord(int32_t{s}); }
void GXTexCoord1u8(uint8_t s) { texcoord(uint32_t{s}); }
void GXTexCoord1s8(int8_t s) { texcoord(int32_t{s}); }
void GXColor4u8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { write_color_attr(r, g, b, a); }
void GXColor3u8(uint8_t r, uint8_t g, uint8_t b) { write_color_attr(r, g, b, 255); }
void GXColor1u32(uint32_t rgba) { write_color_attr(rgba >> 24, (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF, rgba & 0xFF); }
void GXColor1u16(uint16_t rgb565) {
  // Widens each channel to 8 bits with truncation: a 5-bit 31 becomes 255 and 16 becomes 131.
  // Alpha is opaque.
  write_color_attr((rgb565 >> 11) * 255u / 31, ((rgb565 >> 5) & 0x3F) * 255u / 63, (rgb565 & 0x1F) * 255u / 31, 255);
}
void GXColor4f32(float r, float g, float b, float a) {
  write_color_attr(unit_to_byte(r), unit_to_byte(g), unit_to_byte(b), unit_to_byte(a));
}
void GXPosition1x16(uint16_t index) { write_index_attr(GX_VA_POS, index, true); }
void GXPosition1x8(uint8_t index) { write_index_attr(GX_VA_POS, index, false); }
void GXNormal1x16(uint16_t index) { write_index_attr(GX_VA_NRM, index, true); }
void GXNormal1x8(uint8_t index) { write_index_attr(GX_VA_NRM, index, false); }
void GXColor1x16(uint16_t index) { write_index_attr(GX_VA_CLR0, index, true); }
void GXColor1x8(uint8_t index) { write_index_attr(GX_VA_CLR0, index, false); }
void GXTexCoord1x16(uint16_t index) { write_index_attr(GX_VA_TEX0, index, true); }
void GXTexCoord1x8(uint8_t index) { write_index_attr(GX_VA_TEX0, index, false); }
void GXMatrixIndex1u8(GXAttr attr, uint8_t index) { write_index_attr(attr, index, false); }

// The raw writers neither move the cursor nor refresh the cache, so mixing them with typed calls
// inside a primitive leaves the tracking unaware of their bytes.
void GXCmd1u8(uint8_t value) { fifo::put_u8(value); }
void GXCmd1u16(uint16_t value) { fifo::put_u16(value); }
void GXCmd1u32(uint32_t value) { fifo::put_u32(value); }
void GXCmd1u64(uint64_t value) { fifo::put_u64(value); }
void GXParam1u8(uint8_t value) { fifo::put_u8(value); }
void GXParam1u16(uint16_t value) { fifo::put_u16(value); }
void GXParam1u32(uint32_t value) { fifo::put_u32(value); }
void GXParam1s8(int8_t value) { fifo::put_u8(static_cast<uint8_t>(value)); }
void GXParam1s16(int16_t value) { fifo::put_u16(static_cast<uint16_t>(value)); }
void GXParam1s32(int32_t value) { fifo::put_u32(static_cast<uint32_t>(value)); }
void GXParam1f32(float value) { fifo::put_f32(value); }
void GXParam3f32(float a, float b, float c) {
  for (float v : {a, b, c}) fifo::put_f32(v);
}
void GXParam4f32(float a, float b, float c, float d) {
  for (float v : {a, b, c, d}) fifo::put_f32(v);
}
