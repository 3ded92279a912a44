// Splits the GX command byte stream into commands and sizes the vertices of its draws.
#include "tessera/fifo/command_stream.h"

namespace tessera::gx {
namespace {
// Measures the commands of a GX byte stream without executing them. next_command reads the opcode
// at a position and returns its kind and length, and the caller adds that length to reach the next
// command. A draw's length depends on its vertex size, which vertex_size derives beforehand from
// the CP descriptor and format words. The caller must therefore recompute the sizes when those
// words change, or the position after a draw will be wrong.
constexpr uint32_t kNormalAttr = 10;
constexpr uint32_t kColor0Attr = 11;
constexpr uint32_t kColor1Attr = 12;

constexpr uint8_t kComponentSizes[5] = {1, 1, 2, 2, 4};    // u8, s8, u16, s16, f32
constexpr uint8_t kColourSizes[6] = {2, 3, 4, 2, 3, 4};    // RGB565, RGB8, RGBX8, RGBA4, RGBA6, RGBA8

// GXAttrType of attributes 9-20: 0 none, 1 direct, 2 8-bit index, 3 16-bit index.
uint32_t attr_type(const VertexLayoutWords& words, uint32_t attr) {
  // Each type takes two bits, from bit 9 of descLow for attributes 9-12 and from bit 0 of descHigh
  // for 13-20. Attribute 11 is at 9 + 2 * 2, bits 13-14.
  if (attr <= kColor1Attr) return (words.descLow >> (9 + 2 * (attr - 9))) & 3;
  return (words.descHigh >> (2 * (attr - 13))) & 3;
}

// The type checks also keep the table index in range. Attribute 9 with count 1 and type 3 takes 3
// * 2 = 6 bytes.
std::optional<uint32_t> direct_size(uint32_t attr, uint32_t count, uint32_t type) {
  if (attr == kColor0Attr || attr == kColor1Attr) {
    if (type >= 6) return std::nullopt;
    return kColourSizes[type];
  }
  if (type >= 5) return std::nullopt;
  uint32_t components = 0;
  if (attr == 9) {
    components = count == 0 ? 2 : 3;
  } else if (attr == kNormalAttr) {
    // A count of 2, set by vertex_size for three-index normals, gives nine components just as 1
    // does.
    components = count == 0 ? 3 : 9;
  } else {
    components = count == 0 ? 1 : 2;
  }
  return components * kComponentSizes[type];
}
}  // namespace

uint16_t read_u16(const uint8_t* at, bool byteSwap) {
  // Joining single bytes needs no alignment and does not depend on the host's byte order: 12 34
  // reads as 0x1234 with byteSwap and as 0x3412 without.
  return byteSwap ? static_cast<uint16_t>(at[0] << 8 | at[1]) : static_cast<uint16_t>(at[1] << 8 | at[0]);
}

uint32_t read_u32(const uint8_t* at, bool byteSwap) {
  const uint32_t high = read_u16(at + (byteSwap ? 0 : 2), byteSwap);
  const uint32_t low = read_u16(at + (byteSwap ? 2 : 0), byteSwap);
  return high << 16 | low;
}

uint64_t read_u64(const uint8_t* at, bool byteSwap) {
  const uint64_t high = read_u32(at + (byteSwap ? 0 : 4), byteSwap);
  const uint64_t low = read_u32(at + (byteSwap ? 4 : 0), byteSwap);
  return high << 32 | low;
}

std::optional<uint32_t> vertex_size(const VertexLayoutWords& words, uint8_t fmt) {
  // Keeps the index inside the eight formats, so a whole draw opcode works too: 0x93 selects
  // format 3.
  fmt &= 7;
  // Matrix indices (attributes 0-8): one bit each, one byte when present.
  uint32_t size = __builtin_popcount(words.descLow & 0x1FF);
  const uint32_t* groups[3] = {words.formatA, words.formatB, words.formatC};
  for (uint32_t attr = 9; attr <= 20; ++attr) {
    const uint32_t type = attr_type(words, attr);
    if (type == 0) continue;
    const VertexFormatField& field = kVertexFormatFields[attr - 9];
    const uint32_t word = groups[field.group][fmt];
    uint32_t count = (word >> field.countBit) & 1;
    if (attr == kNormalAttr && (word >> 31) != 0) count = 2;  // GX_NRM_NBT3: three indices
    if (type == 1) {
      const std::optional<uint32_t> direct = direct_size(attr, count, (word >> field.typeShift) & 7);
      if (!direct) return std::nullopt;
      size += *direct;
    } else {
      const uint32_t indexBytes = type == 2 ? 1 : 2;
      // With count 2 each of the three vectors has its own index, so 16-bit indices take 6 bytes;
      // with count 1 a single index of 2 bytes serves all three.
      size += attr == kNormalAttr && count == 2 ? 3 * indexBytes : indexBytes;
    }
  }
  return size;
}

namespace {
// Length of the extension command whose sub-command sits at data[pos + 1], 0 for an unknown sub-command.
// The caller has checked that the three header bytes are in the stream.
uint64_t tessera_length(const uint8_t* data, uint32_t pos, uint32_t size, bool byteSwap) {
  const uint16_t sub = read_u16(data + pos + 1, byteSwap);
  if (sub >= tessera_cmd::LoadArrayBase && sub < tessera_cmd::LoadArrayBase + 16) return 16;
  switch (sub) {
    case tessera_cmd::SetRenderViewport: return 27;
    case tessera_cmd::SetRenderScissor: return 19;
    case tessera_cmd::PushDebugGroup:
    case tessera_cmd::InsertDebugMarker:
      // The text length is not fully in the stream yet. Fewer than 5 bytes remain, so returning 5
      // makes next_command report Truncated.
      if (size - pos < 5) return 5;
      return 5 + uint64_t{read_u16(data + pos + 3, byteSwap)};
    case tessera_cmd::PopDebugGroup: return 3;
    case tessera_cmd::LoadTexture: return 41;
    case tessera_cmd::LoadTlut: return 30;
    case tessera_cmd::EvictTexture:
    case tessera_cmd::EvictTlut: return 11;
    case tessera_cmd::EvictCopyTexture: return 11;
    case tessera_cmd::InvalidateStaticTextures: return 3;
    default: return 0;
  }
}
}  // namespace

// pos must be below size, because the opcode is read before any check.
Command next_command(const uint8_t* data, uint32_t pos, uint32_t size, bool byteSwap,
                     const std::optional<uint32_t> (&vertexSizes)[8]) {
  const uint32_t remaining = size - pos;
  const uint8_t opcode = data[pos];
  const auto fits = [&](CommandKind kind, uint64_t length) {
    // The comparison is made in 64 bits, before narrowing, so a large draw cannot wrap to a small
    // length. A truncated command takes all remaining bytes, which puts the caller at the end.
    if (length > remaining) return Command{CommandKind::Truncated, opcode, remaining};
    return Command{kind, opcode, static_cast<uint32_t>(length)};
  };
  // Commands whose length needs an operand: the operand's bytes must be there first.
  const auto header = [&](uint32_t bytes) { return bytes <= remaining; };
  // Dropping the low three bits means that 0x61 is handled as LoadBp and 0x01 as Nop.
  const uint8_t base = opcode & 0xF8;
  if (opcode & 0x80) {
    if (opcode >= 0xC0) return {CommandKind::Unknown, opcode, 1};
    const std::optional<uint32_t>& vertexSize = vertexSizes[opcode & 7];
    if (!header(3) || !vertexSize) return {CommandKind::Truncated, opcode, remaining};
    // Four vertices of 12 bytes give 3 + 4 * 12 = 51 bytes.
    return fits(CommandKind::Draw, 3 + uint64_t{read_u16(data + pos + 1, byteSwap)} * *vertexSize);
  }
  switch (static_cast<Opcode>(base)) {
    case Opcode::Nop: return {CommandKind::Nop, opcode, 1};
    case Opcode::LoadCp: return fits(CommandKind::LoadCp, 6);
    case Opcode::LoadXf: {
      if (!header(5)) return {CommandKind::Truncated, opcode, remaining};
      // The operand's upper half holds the word count minus one: 0x000B1000 means 12 words, so the
      // command takes 5 + 48 = 53 bytes.
      const uint64_t words = (read_u32(data + pos + 1, byteSwap) >> 16) + 1;
      return fits(CommandKind::LoadXf, 5 + 4 * words);
    }
    case Opcode::LoadIndexedXfA:
    case Opcode::LoadIndexedXfB:
    case Opcode::LoadIndexedXfC:
    case Opcode::LoadIndexedXfD: return fits(CommandKind::LoadIndexedXf, 5);
    case Opcode::CallDisplayList: return fits(CommandKind::CallDisplayList, 9);
    case Opcode::InvalidateVertexCache: return {CommandKind::InvalidateVertexCache, opcode, 1};
    case Opcode::Tessera: {
      if (!header(3)) return {CommandKind::Truncated, opcode, remaining};
      const uint64_t length = tessera_length(data, pos, size, byteSwap);
      // Without a known length the next command cannot be found, so decoding stops here instead of
      // skipping one byte as for an unknown opcode.
      if (length == 0) return {CommandKind::Stop, opcode, remaining};
      return fits(CommandKind::Tessera, length);
    }
    case Opcode::LoadBp: return fits(CommandKind::LoadBp, 5);
    default: return {CommandKind::Unknown, opcode, 1};
  }
}
}  // namespace tessera::gx
