// The GX command byte stream: opcodes, operand lengths, register numbers and the size of a vertex in a draw.
#pragma once

#include <cstdint>
#include <optional>

namespace tessera::gx {
// Opcodes with their low three bits cleared (draws keep the vertex format there).
enum class Opcode : uint8_t {
  Nop = 0x00,
  LoadCp = 0x08,
  LoadXf = 0x10,
  LoadIndexedXfA = 0x20,
  LoadIndexedXfB = 0x28,
  LoadIndexedXfC = 0x30,
  LoadIndexedXfD = 0x38,
  CallDisplayList = 0x40,
  InvalidateVertexCache = 0x48,
  Tessera = 0x50,
  LoadBp = 0x60,
};

// GXPrimitive: the draw opcodes without the vertex format.
enum GXPrimitive : uint8_t {
  GX_QUADS = 0x80,
  GX_QUADS2 = 0x88,
  GX_TRIANGLES = 0x90,
  GX_TRIANGLESTRIP = 0x98,
  GX_TRIANGLEFAN = 0xA0,
  GX_LINES = 0xA8,
  GX_LINESTRIP = 0xB0,
  GX_POINTS = 0xB8,
};

// The layer's extension sub-commands (after opcode 0x50).
namespace tessera_cmd {
constexpr uint16_t SetRenderViewport = 0x0001;
constexpr uint16_t SetRenderScissor = 0x0002;
constexpr uint16_t LoadArrayBase = 0x0010;  // + array 0-15, "GX_LOAD_TESSERA_ARRAYBASE"
constexpr uint16_t PushDebugGroup = 0x0020;
constexpr uint16_t PopDebugGroup = 0x0021;
constexpr uint16_t InsertDebugMarker = 0x0022;
constexpr uint16_t LoadTexture = 0x0030;
constexpr uint16_t LoadTlut = 0x0031;
constexpr uint16_t EvictTexture = 0x0032;
constexpr uint16_t EvictTlut = 0x0033;
constexpr uint16_t EvictCopyTexture = 0x0034;
constexpr uint16_t InvalidateStaticTextures = 0x0035;
}  // namespace tessera_cmd

// CP registers the decoder reacts to.
namespace cp_reg {
constexpr uint8_t MatrixIndexA = 0x30;
constexpr uint8_t MatrixIndexB = 0x40;
constexpr uint8_t VertexDescLow = 0x50;
constexpr uint8_t VertexDescHigh = 0x60;
constexpr uint8_t VertexFormatA = 0x70;  // + format 0-7
constexpr uint8_t VertexFormatB = 0x80;
constexpr uint8_t VertexFormatC = 0x90;
constexpr uint8_t ArrayBase = 0xA0;  // 0xA0-0xAF, refused
constexpr uint8_t ArrayStride = 0xB0;  // + array 0-15
}  // namespace cp_reg

constexpr uint8_t kBpWriteMask = 0xFE;
constexpr uint32_t kXfRegisterBase = 0x1000;

// What one command at a stream position is.
enum class CommandKind : uint8_t {
  Nop,
  LoadCp,
  LoadXf,
  LoadIndexedXf,
  CallDisplayList,
  InvalidateVertexCache,
  Tessera,
  LoadBp,
  Draw,
  Unknown,    // skipped one byte
  Truncated,  // the command runs past the end of the stream: decoding ends
  Stop,       // an unknown extension sub-command: decoding ends
};

struct Command {
  CommandKind kind = CommandKind::Nop;
  uint8_t opcode = 0;
  uint32_t length = 0;  // bytes from the opcode to the next command
};

// The CP words that fix a draw's vertex layout: the descriptor (0x50, 0x60) and groups A-C of the eight formats.
struct VertexLayoutWords {
  uint32_t descLow = 0;
  uint32_t descHigh = 0;
  uint32_t formatA[8] = {};
  uint32_t formatB[8] = {};
  uint32_t formatC[8] = {};
};

// Where attribute 9 + i's count, type and fraction sit in the format groups (0 A, 1 B, 2 C). The normal and the
// colours have no fraction field (fracBits 0).
struct VertexFormatField {
  uint8_t group;
  uint8_t countBit;
  uint8_t typeShift;
  uint8_t fracGroup;
  uint8_t fracShift;
  uint8_t fracBits;
};
inline constexpr VertexFormatField kVertexFormatFields[12] = {
    {0, 0, 1, 0, 4, 5},    {0, 9, 10, 0, 0, 0},   {0, 13, 14, 0, 0, 0},  {0, 17, 18, 0, 0, 0},
    {0, 21, 22, 0, 25, 5}, {1, 0, 1, 1, 4, 5},    {1, 9, 10, 1, 13, 5},  {1, 18, 19, 1, 22, 5},
    {1, 27, 28, 2, 0, 5},  {2, 5, 6, 2, 9, 5},    {2, 14, 15, 2, 18, 5}, {2, 23, 24, 2, 27, 5},
};

// Bytes of one vertex of format fmt (0-7), or nothing when a component type, colour format or count the stream
// chose has no size (the draw is then dropped).
std::optional<uint32_t> vertex_size(const VertexLayoutWords& words, uint8_t fmt);

// The command at data[pos], never reading at or past data[size]. Operands are big-endian when byteSwap is set.
// vertexSizes[f] is the vertex size of format f; a draw of a format without one is Truncated.
Command next_command(const uint8_t* data, uint32_t pos, uint32_t size, bool byteSwap,
                     const std::optional<uint32_t> (&vertexSizes)[8]);

// Operand reads at an unaligned position; the caller has checked the bounds.
uint16_t read_u16(const uint8_t* at, bool byteSwap);
uint32_t read_u32(const uint8_t* at, bool byteSwap);
uint64_t read_u64(const uint8_t* at, bool byteSwap);
}  // namespace tessera::gx
