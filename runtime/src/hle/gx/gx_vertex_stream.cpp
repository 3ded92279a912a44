// The per-vertex stream: attribute cutting, colour expansion, component conversion and indexed reads.
#include "hle/gx/gx_vertex_stream.h"

#include <array>
#include <bit>

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_gpu_read.h"
#include "memory/access_violation.h"
#include "memory/memory.h"

namespace GxBridge {
namespace {
// Cuts a draw's vertices out of the staged pipe bytes, one attribute at a time, and hands each to
// the graphics layer. RunVertexStream looks up how the current attribute is given, lets
// DecodeDirect or DecodeIndexed take its bytes, then has AdvanceAttribute move on to the next
// attribute, vertex or the end of the draw. Direct values come from the stage and indexed ones
// from guest arrays, and both end in SubmitAttribute or SubmitColor. The cursor lives in
// g_hleGxState, so decoding can stop when bytes run out and go on at the next call.
bool IsColor(uint32_t a) { return a == attr::kColor0 || a == attr::kColor1; }
bool IsTexCoord(uint32_t a) { return a >= attr::kTexCoord0 && a <= attr::kTexCoord7; }
bool IsNumeric(uint32_t a) { return a == attr::kPosition || a == attr::kNormal || IsTexCoord(a); }

// Stretches 0..max to 0..255, rounding down: 16 of 31 gives 4080 / 31 = 131, and max itself gives
// 255. The product is taken before the division to keep the precision.
uint8_t Scale(uint32_t value, uint32_t max) { return static_cast<uint8_t>(value * 255 / max); }

void SubmitColor(const Rgba& c, const VtxAttrFmt& format) {
  if (format.cnt == 0) {
    Gx().color3u8(c.r, c.g, c.b);
  } else {
    Gx().color4u8(c.r, c.g, c.b, c.a);
  }
}

// One three-component writer family (position, normal) chosen by type; ints from raw, else the floats.
template <typename U8, typename S8, typename U16, typename S16, typename F32>
void Submit3(U8 u8, S8 s8, U16 u16, S16 s16, F32 f32, uint32_t type, const float* v, const uint32_t* raw) {
  // Types 0 to 3 go out as the integers read, unscaled. Type 4 and above, or a null raw, fall
  // through to the float writer.
  if (raw != nullptr && type <= 3) {
    switch (type) {
      case 0: u8(uint8_t(raw[0]), uint8_t(raw[1]), uint8_t(raw[2])); return;
      // The narrowing cast restores the sign, as raw words are zero-extended: 0xFF goes out as -1.
      case 1: s8(int8_t(raw[0]), int8_t(raw[1]), int8_t(raw[2])); return;
      case 2: u16(uint16_t(raw[0]), uint16_t(raw[1]), uint16_t(raw[2])); return;
      default: s16(int16_t(raw[0]), int16_t(raw[1]), int16_t(raw[2])); return;
    }
  }
  f32(v[0], v[1], v[2]);
}

template <typename U8, typename S8, typename U16, typename S16, typename F32>
void Submit2(U8 u8, S8 s8, U16 u16, S16 s16, F32 f32, uint32_t type, const float* v, const uint32_t* raw) {
  if (raw != nullptr && type <= 3) {
    switch (type) {
      case 0: u8(uint8_t(raw[0]), uint8_t(raw[1])); return;
      case 1: s8(int8_t(raw[0]), int8_t(raw[1])); return;
      case 2: u16(uint16_t(raw[0]), uint16_t(raw[1])); return;
      default: s16(int16_t(raw[0]), int16_t(raw[1])); return;
    }
  }
  f32(v[0], v[1]);
}

template <typename U8, typename S8, typename U16, typename S16, typename F32>
void Submit1(U8 u8, S8 s8, U16 u16, S16 s16, F32 f32, uint32_t type, const float* v, const uint32_t* raw) {
  if (raw != nullptr && type <= 3) {
    switch (type) {
      case 0: u8(uint8_t(raw[0])); return;
      case 1: s8(int8_t(raw[0])); return;
      case 2: u16(uint16_t(raw[0])); return;
      default: s16(int16_t(raw[0])); return;
    }
  }
  f32(v[0]);
}

// Bytes one element of attribute `a`'s array holds in `format`: what SubmitIndexedAttribute reads.
uint32_t ElementBytes(uint32_t a, const VtxAttrFmt& format) {
  // A colour is sized as one packed unit, while other attributes multiply components by width: a
  // three-component position of type 3 takes 3 * 2 = 6 bytes.
  if (IsColor(a)) return ArrayColorBytes(format);
  return HleGxState::GetExpectedCompCount(a, format) * ComponentBytes(format.type);
}

// Whether an element's bytes may be read for the GPU; one that no region holds is reported and reads as zeros.
bool ElementReadable(uint32_t guestAddr, uint32_t byteCount) {
  if (GpuReadable(guestAddr, byteCount)) return true;
  ReportUnreadable(GpuRead::kVertexElement, guestAddr, byteCount);
  return false;
}

uint32_t ReadRaw(uint32_t guestAddr, uint32_t type) {
  // The result is zero-extended even for the signed types; the sign is put back later by
  // ConvertCompToFloat or by the casts in the Submit templates.
  switch (ComponentBytes(type)) {
    case 2: return Memory::Read16(guestAddr);
    case 4: return Memory::Read32(guestAddr);
    default: return Memory::Read8(guestAddr);
  }
}

// `count` components of the attribute at `guestAddr` into values and raw; false, with them left zero, when the
// element lies outside guest memory (or its bytes, left to be filled on first read, could not be filled).
bool ReadComponents(uint32_t guestAddr, const VtxAttrFmt& format, uint32_t count, float* values, uint32_t* raw) {
  const uint32_t step = ComponentBytes(format.type);
  // The whole element is checked at once, before the first component is read.
  if (!ElementReadable(guestAddr, count * step)) return false;
  try {
    for (uint32_t i = 0; i < count; ++i) raw[i] = ReadRaw(guestAddr + i * step, format.type);
  } catch (const Memory::AccessViolation&) {
    ReportUnreadable(GpuRead::kVertexElement, guestAddr, count * step);
    // The violation may come after some components were stored, so raw is cleared again. No entry
    // of values has been written yet, since conversion starts only after the last read.
    for (uint32_t i = 0; i < count; ++i) raw[i] = 0;
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) values[i] = GxStream::ConvertCompToFloat(raw[i], format.type, format.frac);
  return true;
}

// The colour of an array element; false when it lies outside guest memory.
bool ReadColor(uint32_t guestAddr, const VtxAttrFmt& format, Rgba& color) {
  uint8_t bytes[4] = {};
  const uint32_t n = ArrayColorBytes(format);
  if (!ElementReadable(guestAddr, n)) return false;
  try {
    for (uint32_t i = 0; i < n; ++i) bytes[i] = Memory::Read8(guestAddr + i);
  } catch (const Memory::AccessViolation&) {
    ReportUnreadable(GpuRead::kVertexElement, guestAddr, n);
    return false;
  }
  // Assigned only once every byte has been read, so a failed read leaves the caller's colour as it
  // was.
  color = ExpandColor(bytes, format);
  return true;
}

// What an attribute without an array element submits: zero, or opaque black for a colour.
void SubmitMissingElement(uint32_t a, const VtxAttrFmt& format) {
  // Nine zeros cover the widest case, a normal of three vectors. Passing null for raw sends them
  // through the float writers whatever the format's type.
  static constexpr float kZero[9] = {};
  if (IsColor(a)) {
    SubmitColor({0, 0, 0, 255}, format);
  } else if (IsNumeric(a)) {
    SubmitAttribute(a, kZero, format, nullptr);
  }
}

// The staged byte at `offset` past the unconsumed start.
uint8_t StagedByte(uint64_t offset) { return g_hleGxState.staging[g_hleGxState.stagingPos + offset]; }

// Joins bytes with the most significant first: 0x12 then 0x34 gives 0x1234. The caller must have
// checked that stagingLen covers them.
uint32_t StagedBig(uint64_t offset, uint32_t byteCount) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < byteCount; ++i) value = (value << 8) | StagedByte(offset + i);
  return value;
}

void Consume(uint64_t byteCount) { g_hleGxState.Consume(byteCount); }

const VtxAttrFmt& StreamFormat(uint32_t attribute) {
  // The mask keeps the index within the eight formats. The attribute is not checked here, so
  // kNoAttr must be ruled out first, as RunVertexStream does.
  return g_hleGxState.vtxAttrFmt[g_hleGxState.streamFmt & 7][attribute];
}

// Submitted means the attribute's bytes are used up, also in a dropped draw. Wait means the stage
// is too short and the cursor stays on this attribute. Skipped means its input type has no
// decoder.
enum class Step { Submitted, Wait, Skipped };

// A dropped draw's attributes are cut from the stage as any other's and reach the layer not.
Step DecodeDirect(uint32_t a, const VtxAttrFmt& format) {
  HleGxState& s = g_hleGxState;
  // Attributes 0 to 8 are matrix indices of one byte each, whatever their format says.
  if (a <= 8) {
    if (s.stagingLen < 1) return Step::Wait;
    if (!s.streamDropped) Gx().matrixIndex1u8(static_cast<GXAttr>(a), StagedByte(0));
    Consume(1);
    return Step::Submitted;
  }
  if (IsColor(a)) {
    const uint32_t n = DirectColorBytes(format);
    if (s.stagingLen < n) return Step::Wait;
    // The colour is expanded straight from the stage, so this must come before Consume, which
    // moves stagingPos.
    if (!s.streamDropped) SubmitColor(ExpandColor(&s.staging[s.stagingPos], format), format);
    Consume(n);
    return Step::Submitted;
  }
  const uint32_t size = ComponentBytes(format.type);
  const uint32_t expected = HleGxState::GetExpectedCompCount(a, format);
  // Components are taken one by one, and curComp and compRaw outlive a Wait. With 8 bytes staged
  // for a position of three 4-byte components, two are taken, curComp stays at 2 and the next call
  // reads only the third.
  while (s.curComp < expected) {
    if (s.stagingLen < size) return Step::Wait;
    const uint32_t raw = StagedBig(0, size);
    Consume(size);
    s.compRaw[s.curComp] = raw;
    // Integer types of these attributes are submitted from compRaw, so their float would not be
    // read and the conversion is spared.
    const bool rawOnly = IsNumeric(a) && format.type <= 3;
    s.compFloat[s.curComp] = rawOnly ? 0.0f : GxStream::ConvertCompToFloat(raw, format.type, format.frac);
    ++s.curComp;
  }
  // An attribute that is no position, normal, colour or texture coordinate, such as 21, has its
  // one component consumed, but SubmitAttribute has no branch for it.
  if (!s.streamDropped) SubmitAttribute(a, s.compFloat, format, s.compRaw);
  return Step::Submitted;
}

Step DecodeIndexed(uint32_t a, uint32_t inputType, const VtxAttrFmt& format) {
  const uint32_t size = inputType == input::kIndex8 ? 1 : 2;
  // A normal with cnt 2 carries one index for each of its three vectors; with cnt 1 a single index
  // covers all nine components.
  const bool nbt3 = a == attr::kNormal && format.cnt == 2;
  const uint32_t count = nbt3 ? 3 : 1;
  // Indices are taken all together or not at all, as no partial count is kept: three 16-bit ones
  // wait for 6 bytes.
  if (g_hleGxState.stagingLen < uint64_t{size} * count) return Step::Wait;
  uint32_t indices[3] = {};
  for (uint32_t i = 0; i < count; ++i) indices[i] = StagedBig(i * size, size);
  Consume(size * count);
  // Tested after Consume, so that a dropped draw still moves through the stage in step with its
  // vertices.
  if (g_hleGxState.streamDropped) return Step::Submitted;
  if (nbt3) {
    GxStream::SubmitIndexedNormalNBT3(indices, format);
  } else {
    SubmitIndexedAttribute(a, indices[0]);
  }
  return Step::Submitted;
}

// After an attribute: the next one, or the end of the vertex (and of the draw after its last vertex).
void AdvanceAttribute() {
  HleGxState& s = g_hleGxState;
  const uint32_t next = s.NextEnabledAttr(static_cast<int>(s.curAttr));
  if (next != kNoAttr) {
    s.curAttr = next;
    s.curComp = 0;
    return;
  }
  // The cursor goes back to the first enabled attribute before the count is tested, so it is ready
  // for another vertex or a later draw.
  s.ResetVertex();
  // Guarded because the count is unsigned and would wrap round from zero.
  if (s.streamRemaining > 0) --s.streamRemaining;
  if (s.streamRemaining == 0) {
    s.streamActive = false;
    s.streamBegun = false;
    // Nothing of a dropped draw reaches the layer, so it gets no end call either.
    if (!s.streamDropped) Gx().end();
  }
}
}  // namespace

Rgba ExpandColor(const uint8_t* b, const VtxAttrFmt& format) {
  switch (format.type) {
    case 0: {
      // Two bytes hold 5, 6 and 5 bits: 0xF8 0x00 gives v = 0xF800, whose top five bits are 31, so
      // red becomes 255 and the others 0.
      const uint32_t v = (uint32_t{b[0]} << 8) | b[1];
      return {Scale(v >> 11, 31), Scale((v >> 5) & 0x3F, 63), Scale(v & 0x1F, 31), 255};
    }
    case 1:
    // Type 2 takes four bytes in the pipe but three from an array; the fourth is never looked at,
    // so both sources work.
    case 2:
      return {b[0], b[1], b[2], 255};
    case 3:
      // Multiplying a 4-bit value by 17 repeats its digit: 0xA becomes 0xAA, and 0xF becomes 255.
      return {uint8_t((b[0] >> 4) * 17), uint8_t((b[0] & 0xF) * 17), uint8_t((b[1] >> 4) * 17),
              uint8_t((b[1] & 0xF) * 17)};
    case 4: {
      // Three bytes hold four 6-bit channels, red in the top bits and alpha in the lowest.
      const uint32_t v = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
      return {Scale(v >> 18, 63), Scale((v >> 12) & 0x3F, 63), Scale((v >> 6) & 0x3F, 63), Scale(v & 0x3F, 63)};
    }
    case 5:
      return {b[0], b[1], b[2], b[3]};
    default:
      return {b[0], b[1], b[2], format.cnt == 1 ? b[3] : uint8_t{255}};
  }
}

void SubmitAttribute(uint32_t a, const float* v, const VtxAttrFmt& format, const uint32_t* raw) {
  const GxApi& gx = Gx();
  if (a == attr::kPosition) {
    if (format.cnt == 1) {
      Submit3(gx.position3u8, gx.position3s8, gx.position3u16, gx.position3s16, gx.position3f32, format.type, v, raw);
    } else {
      Submit2(gx.position2u8, gx.position2s8, gx.position2u16, gx.position2s16, gx.position2f32, format.type, v, raw);
    }
  } else if (a == attr::kNormal) {
    // With three vectors, v must hold nine values, as must raw when given; both pointers move on
    // by three for each vector.
    const uint32_t vectors = format.cnt == 1 || format.cnt == 2 ? 3 : 1;
    for (uint32_t i = 0; i < vectors; ++i) {
      Submit3(gx.normal3u8, gx.normal3s8, gx.normal3u16, gx.normal3s16, gx.normal3f32, format.type, v + 3 * i,
              raw != nullptr ? raw + 3 * i : nullptr);
    }
  } else if (IsColor(a)) {
    // Going through int64_t gives a defined wrap, 256.0 becoming 0 and -1.0 becoming 255, where a
    // direct cast of such a float to a byte would be undefined. All four values are read even when
    // the format sends no alpha.
    auto byte = [](float f) { return static_cast<uint8_t>(static_cast<int64_t>(f)); };
    SubmitColor({byte(v[0]), byte(v[1]), byte(v[2]), byte(v[3])}, format);
  } else if (IsTexCoord(a)) {
    if (format.cnt == 1) {
      Submit2(gx.texCoord2u8, gx.texCoord2s8, gx.texCoord2u16, gx.texCoord2s16, gx.texCoord2f32, format.type, v, raw);
    } else {
      Submit1(gx.texCoord1u8, gx.texCoord1s8, gx.texCoord1u16, gx.texCoord1s16, gx.texCoord1f32, format.type, v, raw);
    }
  }
}

void SubmitIndexedAttribute(uint32_t a, uint32_t index) {
  const VtxAttrFmt& format = StreamFormat(a);
  const ArrayBinding& array = g_hleGxState.arrays[a];
  if (array.base == 0 || array.stride == 0) {
    SubmitMissingElement(a, format);
    return;
  }
  if (a < attr::kPosition || a > attr::kTexCoord7) return;
  // Computed in 32 bits: base 0x80001000 with index 3 and stride 12 gives 0x80001024.
  const uint32_t guestAddr = array.base + index * array.stride;
  if (IsColor(a)) {
    Rgba color{};
    if (!ReadColor(guestAddr, format, color)) {
      SubmitMissingElement(a, format);
      return;
    }
    SubmitColor(color, format);
    return;
  }
  float values[9] = {};
  uint32_t raw[9] = {};
  if (!ReadComponents(guestAddr, format, HleGxState::GetExpectedCompCount(a, format), values, raw)) {
    SubmitMissingElement(a, format);
    return;
  }
  SubmitAttribute(a, values, format, raw);
}

bool IndexedArraysReadable(uint32_t fmt) {
  const HleGxState& s = g_hleGxState;
  for (uint32_t a = attr::kPosition; a <= attr::kTexCoord7; ++a) {
    if (s.vtxDesc[a] != input::kIndex8 && s.vtxDesc[a] != input::kIndex16) continue;
    const ArrayBinding& array = s.arrays[a];
    // An attribute without an array is submitted as zero or black, so it is no reason to drop the
    // draw.
    if (array.base == 0 || array.stride == 0) continue;
    const VtxAttrFmt& format = s.vtxAttrFmt[fmt & 7][a];
    // A three-index normal reads one vector an index.
    const uint32_t bytes = a == attr::kNormal && format.cnt == 2 ? 3 * ComponentBytes(format.type)
                                                                   : ElementBytes(a, format);
    // Only element 0 is tested, since the indices are not known here; each element is checked
    // again when it is read. For a three-index normal of 2-byte components the size is 6, not the
    // 18 that ElementBytes would give.
    if (GpuReadable(array.base, bytes)) continue;
    ReportUnreadable(GpuRead::kDrawArray, array.base, bytes);
    return false;
  }
  return true;
}

void RunVertexStream() {
  HleGxState& s = g_hleGxState;
  while (s.streamActive) {
    // Must come before the lookups below, as kNoAttr lies far beyond the end of vtxDesc. With no
    // attribute enabled there is nothing to cut, so the staged bytes are discarded.
    if (s.curAttr == kNoAttr) {
      Consume(s.stagingLen);
      return;
    }
    const uint32_t a = s.curAttr;
    const uint32_t inputType = s.vtxDesc[a];
    const VtxAttrFmt& format = StreamFormat(a);
    Step step = Step::Skipped;
    if (inputType == input::kDirect) {
      step = DecodeDirect(a, format);
    } else if (inputType == input::kIndex8 || inputType == input::kIndex16) {
      step = DecodeIndexed(a, inputType, format);
    }
    // The cursor and any components already taken stay as they are, so a later call with more
    // bytes goes on from here.
    if (step == Step::Wait) return;
    if (step == Step::Skipped) {
      const uint32_t next = s.NextEnabledAttr(static_cast<int>(a));
      if (next == kNoAttr) {
        s.ResetVertex();
      } else {
        s.curAttr = next;
        s.curComp = 0;
      }
      return;
    }
    AdvanceAttribute();
  }
}
}  // namespace GxBridge

namespace GxStream {
// Integers are masked to their width, sign-extended for types 1 and 3, then scaled by 2^-frac: raw
// 0xFF80 of type 3 with frac 6 is -128 / 64 = -2.0.
float ConvertCompToFloat(uint32_t raw, uint32_t type, uint8_t frac) {
  // 2^-frac for each fraction width, exact in a float.
  static constexpr auto kScales = [] {
    std::array<float, 32> scales{};
    float scale = 1.0f;
    for (float& entry : scales) {
      entry = scale;
      scale *= 0.5f;
    }
    return scales;
  }();
  // The remainder keeps the lookup inside the 32 entries for any frac.
  const float scale = kScales[frac % 32];
  switch (type) {
    case 0: return static_cast<float>(raw & 0xFF) * scale;
    case 1: return static_cast<float>(static_cast<int8_t>(raw & 0xFF)) * scale;
    case 2: return static_cast<float>(raw & 0xFFFF) * scale;
    case 3: return static_cast<float>(static_cast<int16_t>(raw & 0xFFFF)) * scale;
    // The word already holds the bits of a float, so frac plays no part.
    case 4: return std::bit_cast<float>(raw);
    default: return static_cast<float>(raw) * scale;
  }
}

void SubmitIndexedNormalNBT3(const uint32_t indices[3], const GxBridge::VtxAttrFmt& format) {
  const GxBridge::ArrayBinding& array = g_hleGxState.arrays[GxBridge::attr::kNormal];
  if (array.base == 0 || array.stride == 0) {
    // With no array this call takes its missing-element branch, which submits a zero normal
    // without using the index.
    GxBridge::SubmitIndexedAttribute(GxBridge::attr::kNormal, indices[0]);
    return;
  }
  float values[9] = {};
  uint32_t raw[9] = {};
  // A vector outside guest memory is left zero.
  for (uint32_t j = 0; j < 3; ++j) {
    // Each index fills its own three slots, so one unreadable vector leaves the other two intact.
    GxBridge::ReadComponents(array.base + indices[j] * array.stride, format, 3, values + 3 * j, raw + 3 * j);
  }
  GxBridge::SubmitAttribute(GxBridge::attr::kNormal, values, format, raw);
}
}  // namespace GxStream
