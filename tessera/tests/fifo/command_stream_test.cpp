/*
 * Decodes hand-written GX command bytes with next_command and checks the kind and length it
 * reports, with operands in either byte order. Most cases go through First, which decodes at
 * position 0; one test walks a whole stream by adding each command's length to the position. A
 * draw's length also depends on the vertex size passed for its format, so the last test checks how
 * vertex_size derives such sizes from the descriptor and format words.
 */
#include "tessera/fifo/command_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessera::gx {
namespace {
using Bytes = std::vector<uint8_t>;

// Takes head by value, so the caller's bytes stay as they were. Adding Bytes(24) appends 24 zero
// bytes, which fills up a command whose payload does not matter.
Bytes operator+(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// One empty entry for each of the eight vertex formats: a draw decoded with these has no known
// length.
constexpr std::optional<uint32_t> kNoVertexSizes[8] = {};

// The reference to an array of exactly eight entries makes a table of another size a compile
// error.
Command First(const Bytes& bytes, bool byteSwap = true,
              const std::optional<uint32_t> (&vertexSizes)[8] = kNoVertexSizes) {
  return next_command(bytes.data(), 0, static_cast<uint32_t>(bytes.size()), byteSwap, vertexSizes);
}

struct LengthCase {
  const char* name;
  Bytes bytes;
  CommandKind kind;
  uint32_t length;
};

TEST(CommandStream, CommandLengths) {
  // Bytes after a command must not count, as in the nop followed by 0x61. An XF header holds the
  // word count minus one: 0x0005 means 6 words, so 5 + 24 = 29 bytes. Debug text follows a 16-bit
  // length: 3 + 2 + 3 = 8. Stop and Truncated report all the bytes that are left, which ends a
  // walk over the stream, while an unknown opcode takes only its own byte.
  const LengthCase cases[] = {
      {"nop", {0x00, 0x61}, CommandKind::Nop, 1},
      {"nop with format bits", {0x07}, CommandKind::Nop, 1},
      {"cp load", {0x08, 0x50, 0, 0, 0x02, 0x00, 0xFF}, CommandKind::LoadCp, 6},
      {"xf load of one word", {0x10, 0, 0, 0, 0, 1, 2, 3, 4, 0x61}, CommandKind::LoadXf, 9},
      {"xf load of the viewport", Bytes{0x10, 0x00, 0x05, 0x10, 0x1A} + Bytes(24), CommandKind::LoadXf, 29},
      {"indexed xf load C", {0x30, 0x00, 0x03, 0x30, 0x78}, CommandKind::LoadIndexedXf, 5},
      {"call display list", {0x40, 0, 0, 0, 0, 0, 0, 0, 0}, CommandKind::CallDisplayList, 9},
      {"invalidate vertex cache", {0x48}, CommandKind::InvalidateVertexCache, 1},
      {"bp load", {0x61, 0x20, 0, 0, 0}, CommandKind::LoadBp, 5},
      {"array base of texture coordinate 1", Bytes{0x50, 0x00, 0x15} + Bytes(13), CommandKind::Tessera, 16},
      {"empty debug marker", {0x50, 0x00, 0x22, 0x00, 0x00}, CommandKind::Tessera, 5},
      {"debug group of three bytes", {0x50, 0x00, 0x20, 0x00, 0x03, 'a', 'b', 'c'}, CommandKind::Tessera, 8},
      {"pop debug group", {0x50, 0x00, 0x21}, CommandKind::Tessera, 3},
      {"evict copy texture", Bytes{0x50, 0x00, 0x34} + Bytes(8), CommandKind::Tessera, 11},
      {"unknown sub-command ends the stream", {0x50, 0x00, 0x99, 0x61, 0, 0, 0}, CommandKind::Stop, 7},
      {"unknown opcode 0x18", {0x18, 0x61}, CommandKind::Unknown, 1},
      {"unknown opcode 0x7F", {0x7F, 0x61}, CommandKind::Unknown, 1},
      {"unknown opcode 0xC0", {0xC0, 0x61}, CommandKind::Unknown, 1},
      {"cut-off cp load", {0x08, 0x50, 0, 0, 0x02}, CommandKind::Truncated, 5},
      {"cut-off xf header", {0x10, 0x00, 0x05}, CommandKind::Truncated, 3},
      {"xf words past the end", {0x10, 0x00, 0x01, 0x10, 0x1A, 0, 0, 0, 0}, CommandKind::Truncated, 9},
      {"debug text past the end", {0x50, 0x00, 0x22, 0x00, 0x04, 'a'}, CommandKind::Truncated, 6},
      {"cut-off extension header", {0x50, 0x00}, CommandKind::Truncated, 2},
      {"draw of a format with no layout", {0x90, 0x00, 0x00}, CommandKind::Truncated, 3},
  };
  for (const LengthCase& c : cases) {
    const Command command = First(c.bytes);
    EXPECT_EQ(command.kind, c.kind) << c.name;
    EXPECT_EQ(command.length, c.length) << c.name;
    // The opcode is the raw first byte with its low bits kept: 0x07 is still a Nop but reports
    // 0x07. Cut-off commands report it too.
    EXPECT_EQ(command.opcode, c.bytes[0]) << c.name;
  }
}

TEST(CommandStream, LittleEndianOperandsGiveTheSameLengths) {
  // The viewport XF load and a debug marker with their operands in little-endian order.
  EXPECT_EQ(First(Bytes{0x10, 0x1A, 0x10, 0x05, 0x00} + Bytes(24), false).length, 29u);
  // Read as little-endian, the sub-command is 0x0022 and the text length 2, so 5 + 2 = 7. Read as
  // big-endian, the same bytes give sub-command 0x2200, which is unknown and stops the stream.
  EXPECT_EQ(First({0x50, 0x22, 0x00, 0x02, 0x00, 'a', 'b'}, false).length, 7u);
  EXPECT_EQ(First({0x50, 0x22, 0x00, 0x02, 0x00, 'a', 'b'}, true).kind, CommandKind::Stop);
}

TEST(CommandStream, DrawLengthIsCountTimesVertexSize) {
  std::optional<uint32_t> sizes[8] = {};
  // Only format 2 has a size, so a decoder that took the format from the wrong bits would find no
  // size and report Truncated.
  sizes[2] = 12;
  // A big-endian count of 4 vertices at 12 bytes each: 3 + 48 = 51.
  const Bytes quads = Bytes{0x82, 0x00, 0x04} + Bytes(48);
  for (uint8_t primitive : {GX_QUADS, GX_QUADS2, GX_TRIANGLES, GX_POINTS}) {
    Bytes bytes = quads;
    // The primitive sits in the high bits of the opcode and the vertex format in the low three, so
    // the length stays the same whichever primitive is drawn.
    bytes[0] = static_cast<uint8_t>(primitive | 2);
    const Command command = First(bytes, true, sizes);
    EXPECT_EQ(command.kind, CommandKind::Draw);
    EXPECT_EQ(command.length, 51u);
  }
  EXPECT_EQ(First(Bytes{0x82, 0x04, 0x00} + Bytes(48), false, sizes).length, 51u);
  // One vertex byte short: the draw is cut off and ends the stream.
  const Command cut = First(Bytes{0x82, 0x00, 0x04} + Bytes(47), true, sizes);
  EXPECT_EQ(cut.kind, CommandKind::Truncated);
  // The 3 header bytes and the 47 vertex bytes that are there, not the 51 that the draw asks for.
  EXPECT_EQ(cut.length, 50u);
  // A count too large for the stream never wraps.
  EXPECT_EQ(First({0x82, 0xFF, 0xFF, 0, 0, 0}, true, sizes).kind, CommandKind::Truncated);
}

TEST(CommandStream, CommandsFollowEachOtherAtAnyByte) {
  const Bytes stream = {0x00, 0x61, 0x20, 0, 0, 0, 0x08, 0x50, 0, 0, 0, 0, 0x48};
  std::vector<CommandKind> kinds;
  // The loop advances only by the decoded length, so a command of length 0 would never let it end.
  // The lengths 1, 5, 6 and 1 lead through positions 0, 1, 6 and 12 to the end at 13, with
  // operands at unaligned addresses on the way.
  for (uint32_t pos = 0; pos < stream.size();) {
    const Command command = next_command(stream.data(), pos, static_cast<uint32_t>(stream.size()), true,
                                         kNoVertexSizes);
    kinds.push_back(command.kind);
    pos += command.length;
  }
  EXPECT_EQ(kinds, (std::vector{CommandKind::Nop, CommandKind::LoadBp, CommandKind::LoadCp,
                                CommandKind::InvalidateVertexCache}));
}

TEST(CommandStream, OperandReadsHonourTheByteOrder) {
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(read_u16(bytes, true), 0x0102u);
  EXPECT_EQ(read_u16(bytes, false), 0x0201u);
  EXPECT_EQ(read_u32(bytes, true), 0x01020304u);
  EXPECT_EQ(read_u32(bytes, false), 0x04030201u);
  EXPECT_EQ(read_u64(bytes, true), 0x0102030405060708ull);
  EXPECT_EQ(read_u64(bytes, false), 0x0807060504030201ull);
}

struct VertexCase {
  const char* name;
  uint32_t descLow;
  uint32_t descHigh;
  uint32_t formatA;
  uint32_t formatB;
  uint32_t formatC;
  // No value means that the words describe no valid layout. That differs from 0, the size of a
  // vertex with no attributes.
  std::optional<uint32_t> size;
};

TEST(CommandStream, VertexSizes) {
  // Position takes two bits from bit 9 of descLow: 0x200 is direct data and 0x400 an 8-bit index.
  // In formatA, 0x9 is xyz (bit 0) with component type 4, f32, so 3 * 4 = 12 bytes. An RGBA8
  // colour adds 4 for 16, and the matrix index one more for 17. An indexed attribute counts only
  // its index, whatever the format says; NBT3 has three of them, so 6 bytes with 16-bit indices
  // and 3 with 8-bit ones.
  const VertexCase cases[] = {
      {"nothing present", 0, 0, 0, 0, 0, 0u},
      {"position xyz f32", 0x200, 0, 0x9, 0, 0, 12u},
      {"position xy s16", 0x200, 0, 0x6, 0, 0, 4u},
      {"position and colour RGBA8", 0x2200, 0, 0x9 | 5u << 14, 0, 0, 16u},
      {"colour 1 RGB565", 0x8000, 0, 0, 0, 0, 2u},
      {"with the position/normal matrix index", 0x2201, 0, 0x9 | 5u << 14, 0, 0, 17u},
      {"texture matrix indices 0 and 7", 0x102, 0, 0, 0, 0, 2u},
      {"texture coordinate 0 st s16", 0x200, 0x1, 0x9 | 1u << 21 | 3u << 22, 0, 0, 16u},
      {"normal NBT3 of 16-bit indices", 0x1800, 0, 1u << 31, 0, 0, 6u},
      {"normal NBT3 of 8-bit indices", 0x1000, 0, 1u << 9 | 1u << 31, 0, 0, 3u},
      {"normal NBT s8", 0x800, 0, 1u << 9 | 1u << 10, 0, 0, 9u},
      {"normal xyz f32", 0x800, 0, 4u << 10, 0, 0, 12u},
      {"position as 8-bit index", 0x400, 0, 0x9, 0, 0, 1u},
      {"texture coordinate 1 s f32", 0, 0x4, 0, 4u << 1, 0, 4u},
      {"texture coordinate 4 st u8 across groups B and C", 0, 0x100, 0, 1u << 27, 0, 2u},
      {"texture coordinate 7 st u16", 0, 0x4000, 0, 0, 1u << 23 | 2u << 24, 4u},
      {"colour format 6", 0x2000, 0, 6u << 14, 0, 0, std::nullopt},
      {"colour format 7", 0x8000, 0, 7u << 18, 0, 0, std::nullopt},
      {"position component type 5", 0x200, 0, 5u << 1, 0, 0, std::nullopt},
      {"texture coordinate 3 component type 7", 0, 0x40, 0, 7u << 19, 0, std::nullopt},
  };
  for (const VertexCase& c : cases) {
    VertexLayoutWords words;
    words.descLow = c.descLow;
    words.descHigh = c.descHigh;
    // The format words go into slot 5, the format asked for below, so reading another slot would
    // give wrong sizes.
    words.formatA[5] = c.formatA;
    words.formatB[5] = c.formatB;
    words.formatC[5] = c.formatC;
    EXPECT_EQ(vertex_size(words, 5), c.size) << c.name;
  }
}
}  // namespace
}  // namespace tessera::gx
