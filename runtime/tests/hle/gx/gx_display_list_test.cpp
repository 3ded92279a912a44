// Display lists: recording into the guest buffer, the scan, flatten and interpreter walks, the vertex-state pushes
// and the replay with its per-thread scan cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "gx_bridge_fixture.h"
#include "hle/gx/gx_begin.h"
#include "hle/gx/gx_data_block.h"
#include "hle/gx/gx_display_list_cache.h"
#include "hle/gx/gx_display_list_call.h"
#include "hle/gx/gx_display_list_interpret.h"
#include "hle/gx/gx_display_list_push.h"
#include "hle/gx/gx_display_list_walk.h"
#include "hle/gx/gx_init.h"
#include "hle/gx/gx_vertex_desc_overrides.h"
#include "memory/deferred_reads.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"
#include "tessera/frame/host_ranges.h"

using testing::ElementsAre;
using testing::HasSubstr;
using namespace GxBridge;

namespace {
// The list, the nested list and the array lie 0x2000 and 0x10000 bytes apart. Tests with longer
// lists (9000 bytes, 64 KiB, 4 MiB) run up to or over the later two addresses, so they must use
// neither.
constexpr uint32_t kList = 0x80300000;
constexpr uint32_t kInner = 0x80302000;
constexpr uint32_t kArray = 0x80310000;
constexpr uint32_t kPos = attr::kPosition;

using Bytes = std::vector<uint8_t>;

// Big-endian, as the guest stores it. The casts keep the low 16 bits, so a larger value is cut
// without notice.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}
void PutFloat(Bytes& b, float v) { Put32(b, std::bit_cast<uint32_t>(v)); }
Bytes CpLoad(uint8_t reg, uint32_t value) {
  Bytes b{0x08, reg};
  Put32(b, value);
  return b;
}
// The top byte of the word is the register and the other 24 bits its value: 0x41000007 is logged
// as GXApplyBPReg(0x41, 0x000007).
Bytes Bp(uint32_t word) {
  Bytes b{0x61};
  Put32(b, word);
  return b;
}
// Nine bytes in all. The size goes in as given, so a test can name a list that calls itself or an
// empty one.
Bytes Call(uint32_t address, uint32_t size) {
  Bytes b{0x40};
  Put32(b, address);
  Put32(b, size);
  return b;
}
// The low three bits of the opcode choose the vertex format: 0x92 draws with format 2. The count
// is not checked against the bytes, so the caller has to supply count times the vertex size.
Bytes Draw(uint8_t opcode, uint32_t count, const Bytes& vertices) {
  Bytes b{opcode};
  Put16(b, count);
  b.insert(b.end(), vertices.begin(), vertices.end());
  return b;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
std::string Hex(const Bytes& bytes) {
  std::string text;
  for (uint8_t byte : bytes) text += fmt::format("{:02X}", byte);
  return text;
}
void Store(uint32_t guestAddr, const Bytes& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) Memory::Write8(guestAddr + static_cast<uint32_t>(i), bytes[i]);
}
uint32_t CallStored(uint32_t guestAddr, const Bytes& bytes) {
  Store(guestAddr, bytes);
  GX__CallDisplayList_80039910(guestAddr, static_cast<uint32_t>(bytes.size()));
  return static_cast<uint32_t>(bytes.size());
}

class GxDisplayListTest : public GxBridgeTest {
 public:
  void SetUp() override {
    GxBridgeTest::SetUp();
    // The cache and its counters outlive a test; a record left by an earlier one could turn an
    // expected miss into a hit.
    DlScanCache::Clear();
    DlScanCache::Stats() = {};
  }
  // Format `fmt`'s position as XYZ F32 and the descriptor's position as `descriptor`.
  static void Positions(uint32_t descriptor, uint32_t fmt = 0) {
    g_hleGxState.vtxDesc[kPos] = descriptor;
    g_hleGxState.vtxAttrFmt[fmt][kPos] = {1, 4, 0};
    // The fields above are set without the setters, so the key has to be marked stale by hand, or
    // a list could be looked up under the previous layout.
    g_hleGxState.vtxStateKeyDirty = true;
  }
  // Element k of a float XYZ array at kArray with `stride`: (k, 2k, 3k).
  static void FillArray(uint32_t stride, uint32_t elements) {
    // Writes just the 12 bytes of each element; with a stride of 300 the 288 bytes between
    // elements keep what they held.
    for (uint32_t k = 0; k < elements; ++k) {
      for (uint32_t c = 0; c < 3; ++c) {
        Memory::Write32(kArray + k * stride + 4 * c, std::bit_cast<uint32_t>(static_cast<float>(k * (c + 1))));
      }
    }
  }
  static void InitGx() {
    testing::internal::CaptureStderr();
    GX__Init_80031de0(0x80500000, 0x40000);
    testing::internal::GetCapturedStderr();
  }
};

Bytes XyzVertex(float x, float y, float z) {
  Bytes b;
  PutFloat(b, x);
  PutFloat(b, y);
  PutFloat(b, z);
  return b;
}
}  // namespace

// Recording.

TEST_F(GxDisplayListTest, RecordingStoresTheBytesAndKeepsTheFifoObjectWords) {
  InitGx();
  GX__BeginDisplayList_800397a0(kList, 64);
  // The first word is the base, the second the last whole word of the buffer (64 - 4 = 60), the
  // third the size. The words at 0x14 and 0x1C are the write position and the byte count, which
  // move with the recording.
  EXPECT_EQ(Memory::Read32(kDisplayListFifo + 0x00), kList);
  EXPECT_EQ(Memory::Read32(kDisplayListFifo + 0x04), kList + 60);
  EXPECT_EQ(Memory::Read32(kDisplayListFifo + 0x08), 64u);
  EXPECT_EQ(Memory::Read32(kDisplayListFifo + 0x14), kList);
  EXPECT_EQ(Memory::Read32(kDisplayListFifo + 0x18), kList);
  EXPECT_EQ(Memory::Read32(kDisplayListFifo + 0x1C), 0u);
  Positions(1);
  // Opening the list makes calls of its own; they are cleared so that the log holds what the
  // recording caused.
  GxRecorder::Log().clear();
  GX__Begin_800357d0(0x90, 0, 3);
  W32(0x3F800000);
  EXPECT_EQ(GX__EndDisplayList_80039860(), 7u);
  // The three header bytes 90 00 03 are followed at once by the first byte of the float, 3F. The
  // seven bytes are these three plus one word: the recorder counts bytes and does not ask whether
  // the three vertices are complete.
  EXPECT_EQ(Memory::Read32(kList), 0x9000033Fu);
  EXPECT_EQ(Memory::Read32(kList + 3), 0x3F800000u);
  EXPECT_EQ(Memory::Read32(kDisplayListFifo + 0x14), kList + 7);
  EXPECT_EQ(Memory::Read32(kDisplayListFifo + 0x1C), 7u);
  // Neither the header nor the vertex word reached the renderer.
  EXPECT_THAT(GxRecorder::Log(), testing::Not(testing::Contains(HasSubstr("GXBegin"))));
}

// With a buffer of 8 bytes the eighth still fits; the ninth sets the overflow flag and makes the
// closing size 0, so a cut list is not reported as a usable one.
TEST_F(GxDisplayListTest, TheBufferEndIsTheLastByteThatFits) {
  struct Case {
    uint32_t bytesWritten;
    uint32_t expectedSize;
    uint8_t expectedFlag;
  };
  for (const Case& c : {Case{8, 8, 0}, Case{9, 0, 1}}) {
    InitGx();
    // A guard word right behind the buffer, which a ninth byte would change.
    Memory::Write32(kList + 8, 0xAAAAAAAA);
    GX__BeginDisplayList_800397a0(kList, 8);
    for (uint32_t i = 0; i < c.bytesWritten; ++i) W8(0x11);
    EXPECT_EQ(Memory::Read8(kDisplayListOverflowFlag), c.expectedFlag) << c.bytesWritten;
    EXPECT_EQ(GX__EndDisplayList_80039860(), c.expectedSize) << c.bytesWritten;
    EXPECT_EQ(Memory::Read32(kList + 8), 0xAAAAAAAAu) << "nothing is stored past the buffer";
  }
}

// The walks.

TEST_F(GxDisplayListTest, VertexSizesFollowTheDescriptorAndFormats) {
  struct Case {
    uint32_t attribute, descriptor;
    VtxAttrFmt format;
    uint32_t bytes;
  };
  // Formats are count, type and fraction. A direct normal of count 1 holds nine components (9
  // bytes as S8), and count 2 takes three indices: 6 bytes at 16 bits, 3 at 8 bits. Attribute 21
  // adds nothing even when direct, which is how a vertex of no bytes can arise.
  const Case cases[] = {
      {0, 1, {}, 1},           {kPos, 1, {0, 4, 0}, 8},  {kPos, 1, {1, 3, 0}, 6},   {kPos, 2, {1, 4, 0}, 1},
      {10, 1, {1, 1, 0}, 9},   {10, 3, {2, 3, 0}, 6},    {10, 2, {2, 3, 0}, 3},     {11, 1, {1, 0, 0}, 2},
      {11, 1, {1, 4, 0}, 3},   {12, 1, {0, 7, 0}, 3},    {12, 1, {1, 7, 0}, 4},     {13, 1, {1, 2, 0}, 4},
      {20, 1, {0, 4, 0}, 4},   {21, 1, {1, 4, 0}, 0},    {13, 3, {1, 4, 0}, 2},
  };
  for (const Case& c : cases) {
    // With the rest of the state zeroed, the one attribute set below is the whole vertex. Format 3
    // is used so that a size taken from format 0 would differ.
    g_hleGxState = {};
    g_hleGxState.vtxDesc[c.attribute] = c.descriptor;
    g_hleGxState.vtxAttrFmt[3][c.attribute] = c.format;
    EXPECT_EQ(CalcDLVertexSize(3), c.bytes) << c.attribute << " " << c.descriptor;
  }
}

TEST_F(GxDisplayListTest, TheScanFindsIndicesFormatsAndIndexedXfLoads) {
  g_hleGxState.vtxDesc[kPos] = input::kIndex8;
  g_hleGxState.vtxDesc[attr::kNormal] = input::kIndex16;
  g_hleGxState.vtxAttrFmt[2][attr::kNormal] = {2, 3, 14};  // three 16-bit indices: 6 bytes
  // Two vertices: position index, then three normal indices.
  Bytes first{5};
  for (uint32_t index : {1u, 9u, 3u}) Put16(first, index);
  first.push_back(7);
  for (uint32_t index : {2u, 2u, 2u}) Put16(first, index);
  // Format 5 has no three-index normal, so this vertex is 3 bytes. Its normal index of 256 does
  // not fit in 8 bits and is the largest of both draws.
  Bytes second{3};
  Put16(second, 256);
  Bytes xf{0x20};
  Put16(xf, 4);
  // Bits 12 to 15 hold the word count less one: 11 gives 12 words or 48 bytes, and the 8 below
  // gives 9 words or 36 bytes.
  Put16(xf, 11 << 12);
  Bytes xf2{0x28};
  Put16(xf2, 1);
  Put16(xf2, 8 << 12);
  const Bytes list = Join({Draw(0x92, 2, first), Draw(0x95, 1, second), xf, xf2});
  DlScanResult result;
  std::vector<DlCpWrite> cpWrites;
  DlNestBudget budget;
  DlIndexScanVisitor scan(&result, &cpWrites, &budget);
  ASSERT_TRUE(WalkDisplayList(list.data(), static_cast<uint32_t>(list.size()), scan, 0));
  // The first draw's format is kept; the second draw, in format 5, sets the mixed flag.
  EXPECT_EQ(result.vtxFmt, 2u);
  EXPECT_TRUE(result.mixedFormats);
  EXPECT_TRUE(result.indexUsed[kPos]);
  EXPECT_EQ(result.maxIndex[kPos], 7u);
  EXPECT_EQ(result.maxIndex[attr::kNormal], 256u);
  EXPECT_EQ(result.xfMaxIndex[21], 4u);
  EXPECT_EQ(result.xfElementBytes[21], 48u);
  EXPECT_EQ(result.xfMaxIndex[22], 1u);
  EXPECT_EQ(result.xfElementBytes[22], 36u);
  EXPECT_FALSE(result.xfUsed[23]);
  EXPECT_FALSE(result.hasCpWrites);
}

TEST_F(GxDisplayListTest, TheScanSizesDrawsWithTheListsOwnCpWrites) {
  Positions(1);
  // Colour 0 direct from the list's descriptor write: each vertex grows by its 4 colour bytes.
  g_hleGxState.vtxAttrFmt[0][attr::kColor0] = {1, 5, 0};
  Bytes vertex = XyzVertex(1, 2, 3);
  Put32(vertex, 0xFF0000FF);
  // The scan has to apply the descriptor write before it sizes the draw: 12 position bytes plus 4
  // of colour. Sized by the layout at the start, the vertex would end at 12 and the colour would
  // be taken for commands.
  const Bytes list = Join({CpLoad(0x50, (1 << 9) | (1 << 13)), CpLoad(0xA9, 0x00310000), Draw(0x90, 1, vertex)});
  DlScanResult result;
  std::vector<DlCpWrite> cpWrites;
  DlNestBudget budget;
  DlIndexScanVisitor scan(&result, &cpWrites, &budget);
  EXPECT_TRUE(WalkDisplayList(list.data(), static_cast<uint32_t>(list.size()), scan, 0));
  EXPECT_TRUE(result.hasCpWrites);
  EXPECT_TRUE(result.hasArrayWrites);
  EXPECT_EQ(result.vtxFmt, 0u);
  // Both CP writes are kept in list order, the array base among them; register 0xA9 names the
  // array of attribute 18.
  ASSERT_EQ(cpWrites.size(), 2u);
  EXPECT_EQ(cpWrites[1].reg, 0xA9);
  EXPECT_EQ(g_hleGxState.vtxDesc[attr::kColor0], 1u);
}

// The depth limit belongs to the visitor: the scan accepts depth 4 and fails at 5, while the
// flattening accepts 8 and fails at 9. The single no-op would pass at an allowed depth, so the
// failure comes from the depth alone.
TEST_F(GxDisplayListTest, WalksFailOnBadCommandsAndTooDeepNesting) {
  const Bytes nop{0x00};
  DlScanResult result;
  std::vector<DlCpWrite> cpWrites;
  DlNestBudget budget;
  DlIndexScanVisitor scan(&result, &cpWrites, &budget);
  EXPECT_TRUE(WalkDisplayList(nop.data(), 1, scan, 4));
  EXPECT_FALSE(WalkDisplayList(nop.data(), 1, scan, 5));
  std::vector<uint8_t> out;
  bool identity = true;
  DlFlattenVisitor flatten{&out, false, &identity, {}};
  EXPECT_TRUE(WalkDisplayList(nop.data(), 1, flatten, 8));
  EXPECT_FALSE(WalkDisplayList(nop.data(), 1, flatten, 9));
  Bytes xfShort{0x10};
  Put32(xfShort, 0x00010000);  // two words announced, one given
  Put32(xfShort, 0);
  // In turn: an unknown opcode, a BP load with two of its four bytes, a draw header cut inside the
  // count, the short XF load and a call cut inside its address. A walk has to notice each before
  // it reads past the end.
  for (const Bytes& bad : {Bytes{0x01}, Bytes{0x61, 0, 0}, Bytes{0x90, 0}, xfShort, Bytes{0x40, 0, 0, 0}}) {
    EXPECT_FALSE(WalkDisplayList(bad.data(), static_cast<uint32_t>(bad.size()), scan, 0)) << Hex(bad);
  }
}

TEST_F(GxDisplayListTest, FlatteningDropsArrayWritesAndInlinesNestedLists) {
  const Bytes inner = Bp(0x41000007);
  Store(kInner, inner);
  // The last call names address 0 with size 0; it adds nothing and does not make the walk fail.
  const Bytes list = Join({CpLoad(0xA3, 0x00310000), CpLoad(0x50, 1 << 9), Call(kInner, 5), Call(0, 0)});
  std::vector<uint8_t> out;
  // Starts true, so that false afterwards shows the visitor found the output to differ from the
  // input.
  bool identity = true;
  DlFlattenVisitor flatten{&out, true, &identity, {}};
  EXPECT_TRUE(WalkDisplayList(list.data(), static_cast<uint32_t>(list.size()), flatten, 0));
  EXPECT_FALSE(identity);
  EXPECT_EQ(Hex(out), Hex(Join({CpLoad(0x50, 1 << 9), inner})));
  EXPECT_EQ(g_hleGxState.arrays[12].base, 0x00310000u) << "dropped writes still reach the bridge's state";
}

// The interpreter.

Bytes ColouredList() {
  Bytes coloured = XyzVertex(0.5f, 1, 2);
  Put32(coloured, 0x10203040);
  // The leading 0x50 and 0x5F are unknown bytes, which the interpreter steps over. The CP load
  // adds colour 0 between the draws, so the vertices are 12 bytes before it and 16 after it.
  return Join({Bytes{0x50, 0x5F}, Draw(0x88, 1, XyzVertex(1, -2, 0.5f)), Draw(0x98, 0, {}),
               CpLoad(0x50, (1 << 9) | (1 << 13)), Draw(0x90, 1, coloured), Bp(0x41000007)});
}

TEST_F(GxDisplayListTest, TheInterpreterHandsEachDrawOverAsOneRawDraw) {
  Positions(1);
  g_hleGxState.vtxAttrFmt[0][attr::kColor0] = {1, 5, 0};
  g_hleGxState.streamFmt = 6;
  const Bytes list = ColouredList();
  InterpretDisplayList(list.data(), static_cast<uint32_t>(list.size()));
  // Opcode 0x88 is handed over as 0x80. A draw of no vertices has no raw bytes to submit and goes
  // out as an empty begin and end.
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x80, 0, 3F800000C00000003F000000, 1, 12)",
                                   "GXBegin(0x98, 0, 0)", "GXEnd()",
                                   "submit_raw_draw(0x90, 0, 3F0000003F8000004000000010203040, 1, 16)",
                                   "GXApplyBPReg(0x41, 0x000007)"));
  // Playing a list borrows the stream's current format and has to give it back; commands on the
  // pipe after the list still rely on it.
  EXPECT_EQ(g_hleGxState.streamFmt, 6u);
  EXPECT_EQ(g_hleGxState.vtxDesc[attr::kColor0], 1u) << "the list's descriptor write stays";
}

TEST_F(GxDisplayListTest, TheInterpreterReissuesARefusedDrawThroughImmediateMode) {
  Positions(1);
  g_hleGxState.vtxAttrFmt[0][attr::kColor0] = {1, 5, 0};
  g_hleGxState.streamFmt = 6;
  // Each raw draw is still tried and logged first. The refused vertices have to follow at once
  // through GXBegin and GXEnd, before the next command, or the draws and the BP load would change
  // order.
  GxRecorder::Replies().rawDrawAccepted = false;
  const Bytes list = ColouredList();
  InterpretDisplayList(list.data(), static_cast<uint32_t>(list.size()));
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x80, 0, 3F800000C00000003F000000, 1, 12)",
                                   "GXBegin(0x80, 0, 1)", "GXPosition3f32(1, -2, 0.5)", "GXEnd()",
                                   "GXBegin(0x98, 0, 0)", "GXEnd()",
                                   "submit_raw_draw(0x90, 0, 3F0000003F8000004000000010203040, 1, 16)",
                                   "GXBegin(0x90, 0, 1)", "GXPosition3f32(0.5, 1, 2)", "GXColor4u8(16, 32, 48, 64)",
                                   "GXEnd()", "GXApplyBPReg(0x41, 0x000007)"));
  EXPECT_EQ(g_hleGxState.streamFmt, 6u);
}

TEST_F(GxDisplayListTest, ARawDrawNoStagingBatchHoldsIsReissuedAndTheListGoesOn) {
  Positions(1);
  GxRecorder::Replies().rawDrawOverflows = true;
  const Bytes list = Join({Draw(0x90, 1, XyzVertex(1, 2, 3)), Bp(0x41000007)});
  // The BP load behind the draw shows that the walk carries on after the reissue.
  InterpretDisplayList(list.data(), static_cast<uint32_t>(list.size()));
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x90, 0, 3F8000004000000040400000, 1, 12)",
                                   "GXBegin(0x90, 0, 1)", "GXPosition3f32(1, 2, 3)", "GXEnd()",
                                   "GXApplyBPReg(0x41, 0x000007)"));
}

TEST_F(GxDisplayListTest, TheInterpreterReadsIndexedPositionsFromTheGuestArray) {
  Positions(input::kIndex8);
  FillArray(12, 4);
  g_hleGxState.arrays[kPos] = {kArray, 12};
  const Bytes list = Draw(0x90, 1, Bytes{3});
  InterpretDisplayList(list.data(), static_cast<uint32_t>(list.size()));
  // The position is declared direct to the renderer, because the raw draw already holds the
  // fetched element and not its index. The full log is searched, as Calls() leaves such
  // vertex-state lines out.
  EXPECT_THAT(GxRecorder::Log(), testing::Contains("GXSetVtxDesc(9, 1)"));
  // (3, 6, 9) as floats.
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x90, 0, 4040000040C0000041100000, 1, 12)"));
}

// One attribute of a raw draw as the immediate-mode writers would have written it.
struct RawAttributeCase {
  const char* name;
  uint32_t attribute;
  uint32_t descriptor;
  VtxAttrFmt format;
  Bytes array;  // at kArray, stride its size (empty: no array)
  // What the list holds for the one vertex: the value itself when direct, otherwise its index or
  // indices.
  Bytes vertex;
  // The vertex as hex digits; half their number is the expected vertex size.
  const char* rebuilt;
};

TEST_F(GxDisplayListTest, ARawDrawHoldsEachAttributeAsTheWritersWouldWriteIt) {
  // Missing alpha is filled with ones in place: RGBA4 12 34 becomes 12 3F, and RGBA6 12 34 56
  // becomes 12 34 7F, where just the low six bits change. An index without an array gives zeros,
  // with full alpha for a colour.
  const RawAttributeCase cases[] = {
      {"RGBX8 direct: pad byte 0xFF", attr::kColor0, input::kDirect, {1, 2, 0}, {}, {0x10, 0x20, 0x30, 0x99},
       "102030FF"},
      {"RGBA8 of three components: full alpha", attr::kColor0, input::kDirect, {0, 5, 0}, {}, {1, 2, 3, 4},
       "010203FF"},
      {"RGBA4 of three components", attr::kColor1, input::kDirect, {0, 3, 0}, {}, {0x12, 0x34}, "123F"},
      {"RGBA6 of three components", attr::kColor0, input::kDirect, {0, 4, 0}, {}, {0x12, 0x34, 0x56}, "12347F"},
      {"RGBA6 of four components as given", attr::kColor0, input::kDirect, {1, 4, 0}, {}, {0x12, 0x34, 0x56},
       "123456"},
      {"RGB565 as given", attr::kColor0, input::kDirect, {0, 0, 0}, {}, {0xF8, 0x1F}, "F81F"},
      {"RGBX8 element: three bytes read, pad 0xFF", attr::kColor0, input::kIndex8, {1, 2, 0}, {0xAA, 0xBB, 0xCC},
       {1}, "AABBCCFF"},
      {"RGBA4 without an array: black", attr::kColor0, input::kIndex8, {1, 3, 0}, {}, {7}, "000F"},
      {"RGBA8 without an array: black", attr::kColor0, input::kIndex16, {1, 5, 0}, {}, {0, 7}, "000000FF"},
      {"S16 texture coordinate pair by 16-bit index", attr::kTexCoord0 + 2, input::kIndex16, {1, 3, 9},
       {0xFF, 0xFE, 0x00, 0x05}, {0x00, 0x01}, "FFFE0005"},
      {"U8 normal", attr::kNormal, input::kDirect, {0, 0, 7}, {}, {1, 2, 3}, "010203"},
      {"S8 normal, binormal and tangent, each by its own index", attr::kNormal, input::kIndex8, {2, 1, 6},
       {0x01, 0x02, 0x03}, {2, 0, 1}, "030303010101020202"},
      {"S16 XY position without an array: zeros", kPos, input::kIndex8, {0, 3, 4}, {}, {9}, "00000000"},
  };
  for (const RawAttributeCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_hleGxState = {};
    GxRecorder::Log().clear();
    g_hleGxState.vtxDesc[c.attribute] = c.descriptor;
    g_hleGxState.vtxAttrFmt[0][c.attribute] = c.format;
    Bytes array = c.array;
    // Three indices need three different elements, so the case's own array is replaced. Indices 2,
    // 0 and 1 then have to give 03.., 01.. and 02.., which shows that each one is looked up by
    // itself.
    if (c.attribute == attr::kNormal && c.format.cnt == 2 && !array.empty()) {
      // Elements 0 to 2 of one byte per component, three components each: 01.., 02.., 03..
      array = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    }
    if (!array.empty()) {
      // Element 0 is zeros; the case's element is the one its first index names.
      const uint32_t stride = c.attribute == attr::kNormal ? 3 : static_cast<uint32_t>(array.size());
      // The index as the list holds it, one byte or two with the high byte first. It has to stay
      // below 8, the number of elements zeroed next.
      const uint32_t first = c.descriptor == input::kIndex8 ? c.vertex[0] : (uint32_t{c.vertex[0]} << 8) | c.vertex[1];
      // Also wipes what the previous case left, so that a fetch from a wrong element gives zeros
      // and not old data that happens to fit.
      Store(kArray, Bytes(stride * 8, 0));
      Store(kArray + (c.attribute == attr::kNormal ? 0 : first * stride), array);
      g_hleGxState.arrays[c.attribute] = {kArray, stride};
    }
    const Bytes list = Draw(0xB8, 1, c.vertex);
    InterpretDisplayList(list.data(), static_cast<uint32_t>(list.size()));
    EXPECT_THAT(Calls(), ElementsAre(fmt::format("submit_raw_draw(0xB8, 0, {}, 1, {})", c.rebuilt,
                                                 std::strlen(c.rebuilt) / 2)));
  }
}

TEST_F(GxDisplayListTest, ARawDrawFillsAnArrayLeftToBeFilledOnFirstTouchBeforeReadingIt) {
  Positions(input::kIndex8);
  g_hleGxState.arrays[kPos] = {kArray, 12};
  // A guard object, because a failed ASSERT leaves the test early and the registered fill would
  // otherwise stay behind for later tests.
  struct ClearedAtEnd {
    ~ClearedAtEnd() { Memory::ClearDeferredReads(); }
  } cleared;
  // Element 1 becomes (1, 2, 3) when the range is first read.
  auto fill = [](void*) {
    for (uint32_t c = 0; c < 3; ++c) {
      // The bytes go in through a host pointer, which does no conversion, so they are swapped to
      // the guest's byte order here.
      const uint32_t raw = __builtin_bswap32(std::bit_cast<uint32_t>(static_cast<float>(c + 1)));
      std::memcpy(Memory::GetPointer(kArray + 12 + 4 * c, 4), &raw, 4);
    }
    return true;
  };
  ASSERT_NE(Memory::RegisterDeferredRead(kArray, 0x1000, fill, nullptr), 0u);
  const Bytes list = Draw(0x90, 1, Bytes{1});
  InterpretDisplayList(list.data(), static_cast<uint32_t>(list.size()));
  // The element's bytes come from the fill, so the draw can match only if the fill ran before the
  // array was read.
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x90, 0, 3F8000004000000040400000, 1, 12)"));
}

TEST_F(GxDisplayListTest, AnIndexPastGuestMemoryTakesThePerAttributePath) {
  Positions(input::kIndex16);
  constexpr uint32_t kTop = 0x817FFFF4;  // the last 12 bytes of cached main RAM
  // Index 0 uses exactly the last 12 bytes; index 1 would start at 0x81800000, past the end.
  g_hleGxState.arrays[kPos] = {kTop, 12};
  Store(kTop, XyzVertex(1, 2, 3));
  testing::internal::CaptureStderr();
  const Bytes list = Draw(0x90, 2, Bytes{0, 0, 0, 1});
  InterpretDisplayList(list.data(), static_cast<uint32_t>(list.size()));
  testing::internal::GetCapturedStderr();
  // One index out of range takes the whole draw off the raw path: no submit_raw_draw appears, the
  // first vertex keeps its value and the second becomes zeros.
  EXPECT_THAT(Calls(), ElementsAre("GXBegin(0x90, 0, 2)", "GXPosition3f32(1, 2, 3)", "GXPosition3f32(0, 0, 0)",
                                   "GXEnd()"));
}

TEST_F(GxDisplayListTest, TheInterpreterDropsAnIndexedXfLoadItCannotBind) {
  // A stride of 300 is above the 255 that can be bound. Nothing at all may reach the log, neither
  // the array nor the load.
  g_hleGxState.arrays[21] = {kArray, 300};
  Bytes xf{0x20};
  Put16(xf, 1);
  Put16(xf, 11 << 12);
  InterpretDisplayList(xf.data(), 5);
  EXPECT_THAT(GxRecorder::Log(), testing::IsEmpty());
}

// The vertex-state pushes.

TEST_F(GxDisplayListTest, PushesSendOnlyWhatChangedSinceTheLastPush) {
  Positions(input::kDirect);
  g_hleGxState.vtxDesc[attr::kColor0] = input::kIndex8;
  ApplyTesseraVtxDesc();
  ApplyTesseraVtxAttrFmt(0);
  // 66 calls: 16 attribute formats of format 0 and 50 from the descriptor push.
  EXPECT_EQ(GxRecorder::Log().size(), 2u * 25 + 16) << "everything at first";
  GxRecorder::Log().clear();
  ApplyTesseraVtxDesc();
  ApplyTesseraVtxAttrFmt(0);
  // An index is sent again: the immediate paths give the renderer direct in its place.
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("GXSetVtxDesc(11, 2)"));
  GxRecorder::Log().clear();
  g_hleGxState.vtxAttrFmt[0][kPos] = {0, 3, 4};
  ApplyTesseraVtxAttrFmtForDisplayList(0, false);
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("GXSetVtxAttrFmt(0, 9, 0, 3, 4)"));
  GxRecorder::Log().clear();
  // With no draw to name a format, all eight have to be current. Format 0 already is, which leaves
  // 7 * 16 = 112 calls.
  ApplyTesseraVtxAttrFmtForDisplayList(kNoVtxFmt, false);
  EXPECT_EQ(GxRecorder::Log().size(), 7u * 16) << "a list without draws: the seven formats not yet pushed";
  GxRecorder::Log().clear();
  // Drops the record of what the renderer holds, so the next push sends all 16 entries again
  // although none has changed.
  ForgetAppliedVtxLayout();
  ApplyTesseraVtxAttrFmt(0);
  EXPECT_EQ(GxRecorder::Log().size(), 16u);
}

// Replay and the scan cache.

TEST_F(GxDisplayListTest, AStateOnlyListGoesStraightToTheRendererWithoutARecord) {
  // A BP load and two bytes that draw nothing: with no draw there are no vertices to size or
  // arrays to bind, so the bytes pass through unchanged.
  const Bytes list = Join({Bp(0x41000007), Bytes{0x00, 0x48}});
  CallStored(kList, list);
  EXPECT_THAT(Calls(), ElementsAre("GXCallDisplayList(" + Hex(list) + ")"));
  EXPECT_EQ(DlScanCache::RecordCount(), 0u);
}

TEST_F(GxDisplayListTest, AnUnchangedListIsScannedOnceAndANewVertexStateScansItAgain) {
  Positions(1);
  const Bytes list = Draw(0x90, 1, XyzVertex(1, 2, 3));
  CallStored(kList, list);
  GX__CallDisplayList_80039910(kList, static_cast<uint32_t>(list.size()));
  EXPECT_EQ(DlScanCache::Stats().misses, 1u);
  EXPECT_EQ(DlScanCache::Stats().hits, 1u);
  // The list draws with format 0, yet a change to format 1 still gives a new key. The first record
  // stays beside the second.
  GX__SetVtxAttrFmt_80034230(1, kPos, 0, 4, 0);  // another format: another key
  GX__CallDisplayList_80039910(kList, static_cast<uint32_t>(list.size()));
  EXPECT_EQ(DlScanCache::Stats().misses, 2u);
  EXPECT_EQ(DlScanCache::RecordCount(), 2u);
  EXPECT_THAT(Calls(), ElementsAre("GXCallDisplayList(" + Hex(list) + ")", "GXCallDisplayList(" + Hex(list) + ")",
                                   "GXCallDisplayList(" + Hex(list) + ")"));
}

TEST_F(GxDisplayListTest, AReRecordedListReplaysItsNewContent) {
  InitGx();
  Positions(1);
  // Both recordings have the same address, size and layout and differ in the first float alone, so
  // a cache that went by those would replay the old vertex.
  auto record = [](float x) {
    GX__BeginDisplayList_800397a0(kList, 64);
    GX__Begin_800357d0(0x90, 0, 1);
    for (float v : {x, 2.0f, 3.0f}) W32(std::bit_cast<uint32_t>(v));
    return GX__EndDisplayList_80039860();
  };
  const uint32_t size = record(1);
  GxRecorder::Log().clear();
  GX__CallDisplayList_80039910(kList, size);
  record(5);
  GX__CallDisplayList_80039910(kList, size);
  const std::vector<std::string> calls = Calls();
  EXPECT_THAT(calls, testing::Contains("GXCallDisplayList(" + Hex(Draw(0x90, 1, XyzVertex(1, 2, 3))) + ")"));
  EXPECT_EQ(calls.back(), "GXCallDisplayList(" + Hex(Draw(0x90, 1, XyzVertex(5, 2, 3))) + ")");
  // The second replay has to be scanned anew as well; a hit would mean that the record of the
  // first content was used.
  EXPECT_EQ(DlScanCache::Stats().hits, 0u);
}

TEST_F(GxDisplayListTest, AGameStoreIntoACachedListIsNeverReplayedStale) {
  Positions(1);
  CallStored(kList, Draw(0x90, 1, XyzVertex(1, 2, 3)));
  const Bytes changed = Draw(0x90, 1, XyzVertex(7, 2, 3));
  // Same address, length and vertex state, and no explicit write notice from the test: the changed
  // content alone has to keep the old record from being used.
  CallStored(kList, changed);
  EXPECT_EQ(Calls().back(), "GXCallDisplayList(" + Hex(changed) + ")");
  EXPECT_EQ(DlScanCache::Stats().hits, 0u);
  EXPECT_EQ(DlScanCache::RecordCount(), 1u) << "the new scan replaced the record of the same key";
}

TEST_F(GxDisplayListTest, TheCacheIsClearedByTheRecordAfterItsLimit) {
  for (uint64_t key = 1; key <= kMaxCachedRecords; ++key) DlScanCache::Store(key, {});
  EXPECT_EQ(DlScanCache::RecordCount(), kMaxCachedRecords);
  DlScanCache::Store(kMaxCachedRecords, {});
  EXPECT_EQ(DlScanCache::RecordCount(), kMaxCachedRecords) << "replacing a record is no new record";
  // One key too many empties the whole cache before it is stored, so just this record is left, not
  // the limit less one.
  DlScanCache::Store(kMaxCachedRecords + 1, {});
  EXPECT_EQ(DlScanCache::RecordCount(), 1u);
}

TEST_F(GxDisplayListTest, TheCacheIsClearedByTheRecordThatWouldPassItsBytes) {
  DlScanCacheRecord big;
  // 3 MiB each: two records make 6 MiB and stay, a third would make 9 MiB and clears the cache. If
  // the replacement below were counted twice, it would reach 9 MiB itself and leave one record.
  big.flattened.resize(3u << 20);
  DlScanCache::Store(1, big);
  DlScanCache::Store(2, big);
  DlScanCache::Store(2, big);  // replaced: its bytes are counted once
  EXPECT_EQ(DlScanCache::RecordCount(), 2u);
  DlScanCache::Store(3, big);
  EXPECT_EQ(DlScanCache::RecordCount(), 1u);
}

TEST_F(GxDisplayListTest, OnlyListsUpTo64KiBAreCached) {
  for (uint32_t size : {0x10000u, 0x10001u}) {
    DlScanCache::Clear();
    // A draw of no vertices keeps this from being a state-only list, which gets no record at any
    // size. The rest is filled with no-ops up to the limit, then to one byte more.
    Bytes list = Draw(0x90, 0, {});
    list.resize(size, 0x00);
    CallStored(kList, list);
    EXPECT_EQ(DlScanCache::RecordCount(), size == 0x10000 ? 1u : 0u) << size;
  }
}

TEST_F(GxDisplayListTest, AListThatChangesItsFormatAfterADrawIsPlayedFromTheFormatItStartsWith) {
  Positions(input::kDirect);  // XYZ F32
  Bytes xy;
  PutFloat(xy, 4);
  PutFloat(xy, 5);
  // The CP load turns the position from XYZ into XY floats, so the vertices are 12 bytes before it
  // and 8 after it.
  const Bytes list = Join({Draw(0x90, 1, XyzVertex(1, 2, 3)), CpLoad(0x70, 4 << 1), Draw(0x90, 1, xy)});
  for (int call = 0; call < 2; ++call) {  // scanned, then from its record
    GxRecorder::Log().clear();
    CallStored(kList, list);
    std::string lastPositionFormat;
    for (const std::string& line : GxRecorder::Log()) {
      if (line.rfind("GXSetVtxAttrFmt(0, 9, ", 0) == 0) lastPositionFormat = line;
    }
    // The scan has already walked past the format write, but the renderer must be given the format
    // from before it. Otherwise it would read the first draw with 8-byte vertices.
    EXPECT_EQ(lastPositionFormat, "GXSetVtxAttrFmt(0, 9, 1, 4, 0)") << call;
    EXPECT_EQ(GxRecorder::Log().back(), "GXCallDisplayList(" + Hex(list) + ")") << call;
    EXPECT_EQ(g_hleGxState.vtxAttrFmt[0][kPos], (VtxAttrFmt{0, 4, 0})) << "the list's write stays in force";
    // Puts the starting format back, as the list has just changed it; the second round has to
    // begin from the same state to find its record.
    Positions(input::kDirect);
  }
}

TEST_F(GxDisplayListTest, AListWritingArrayBasesPlaysWithoutThemAndWithItsArraysBound) {
  Positions(input::kIndex8);
  FillArray(12, 2);
  const Bytes draw = Draw(0x90, 1, Bytes{1});
  // The base goes in as a physical address, the stride of 12 beside it. Both writes are cut from
  // the replayed bytes, and the binding covers elements 0 and 1: 12 + 12 = 24 bytes.
  CallStored(kList, Join({CpLoad(0xA0, kArray & 0x1FFFFFFF), CpLoad(0xB0, 12), draw}));
  EXPECT_THAT(Calls(), ElementsAre("GXSetArray(9, 24, 12, false)", "GXCallDisplayList(" + Hex(draw) + ")"));
}

TEST_F(GxDisplayListTest, AMatrixArrayBoundByAnIndexedLoadOnThePipeIsBoundAgainForTheNextList) {
  g_hleGxState.arrays[21] = {kArray, 48};
  Bytes list{0x20};
  Put16(list, 2);
  Put16(list, 11 << 12);  // twelve words at XF address 0
  CallStored(kList, list);
  W8(0x20);
  // This binds 48 bytes, while the list needs 2 * 48 + 48 = 144. If the push still trusted its
  // earlier binding, the list would read past the shorter one.
  W32(11 << 12);  // the same matrix array at index 0: the renderer's binding covers one matrix
  GxRecorder::Log().clear();
  GX__CallDisplayList_80039910(kList, static_cast<uint32_t>(list.size()));
  EXPECT_THAT(Calls(), ElementsAre("GXSetArray(21, 144, 48, false)", "GXCallDisplayList(" + Hex(list) + ")"));
}

TEST_F(GxDisplayListTest, AWideStrideArrayIsRepackedAtItsElementSize) {
  Positions(input::kIndex8);
  FillArray(300, 5);
  g_hleGxState.arrays[kPos] = {kArray, 300};
  CallStored(kList, Draw(0x90, 2, Bytes{4, 0}));
  // Five elements of 12 bytes, since the highest index is 4; a stride of 300 could not be passed
  // on as it is.
  EXPECT_THAT(Calls(), testing::Contains("GXSetArray(9, 60, 12, false)"));
  const AppliedArray& bound = g_appliedVtxState.arrays[kPos];
  ASSERT_TRUE(bound.valid);
  // Elements 1 to 3 are compared too, though the draw does not use them: the indices in the list
  // are not renumbered, so each element has to keep its place. The bytes keep the guest's order.
  for (uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(std::memcmp(bound.host + 12 * k, Memory::GetPointer(kArray + 300 * k, 12), 12), 0) << k;
  }
}

TEST_F(GxDisplayListTest, AWideStrideArrayIsRepackedIntoMemoryTheRendererReadsArraysFrom) {
  Positions(input::kIndex8);
  FillArray(300, 5);
  g_hleGxState.arrays[kPos] = {kArray, 300};
  for (int call = 0; call < 2; ++call) {  // both of the attribute's buffers
    CallStored(kList, Draw(0x90, 2, Bytes{4, 0}));
    const AppliedArray& bound = g_appliedVtxState.arrays[kPos];
    ASSERT_TRUE(bound.valid);
    // The renderer reads arrays from registered host ranges, so it is the place of the copy that
    // matters here, whatever it holds.
    EXPECT_TRUE(tessera::gx::host_range_registered(bound.host, bound.size)) << call;
  }
}

TEST_F(GxDisplayListTest, AListWhoseArraysCannotBeBoundIsInterpreted) {
  Positions(input::kIndex8);  // no array
  CallStored(kList, Draw(0x90, 1, Bytes{1}));
  // An index with no array behind it cannot be bound for a replay, so the interpreter plays the
  // list and fills the position with 12 zero bytes.
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x90, 0, 000000000000000000000000, 1, 12)"));
}

TEST_F(GxDisplayListTest, AListCallingAnotherIsPlayedFlatAndNeverCached) {
  Positions(1);
  const Bytes inner = Draw(0x90, 1, XyzVertex(1, 2, 3));
  Store(kInner, inner);
  CallStored(kList, Join({Call(kInner, static_cast<uint32_t>(inner.size())), Bp(0x41000007)}));
  EXPECT_THAT(Calls(), ElementsAre("GXCallDisplayList(" + Hex(Join({inner, Bp(0x41000007)})) + ")"));
  // The inner list can change while the bytes of the outer one stay the same, so a kept flat copy
  // could go stale.
  EXPECT_EQ(DlScanCache::RecordCount(), 0u);
}

TEST_F(GxDisplayListTest, AListCallingItselfOverAndOverEndsWithinTheNestingBudget) {
  // 1000 calls of the list itself: without a bound on the nested bytes followed, 1000^8 walks.
  Bytes list;
  // A call takes 9 bytes, so 1000 of them make exactly the 9000 bytes that each call names.
  for (int i = 0; i < 1000; ++i) {
    const Bytes call = Call(kList, 9000);
    list.insert(list.end(), call.begin(), call.end());
  }
  Store(kList, list);
  DlInterpretVisitor interpreter;
  WalkDisplayList(list.data(), 9000, interpreter, 0);
  // Fewer than 9000 bytes left means that not one more call of this list fits in the budget: the
  // budget ended the walk.
  EXPECT_LT(interpreter.budget.bytesLeft, 9000u);
  GX__CallDisplayList_80039910(kList, 9000);
  EXPECT_THAT(GxRecorder::Log(), testing::IsEmpty()) << "nothing in it draws";
  EXPECT_EQ(DlScanCache::RecordCount(), 0u);
}

namespace {
// Counters at file scope, because the begin and end entries are plain function pointers and cannot
// carry state of their own.
uint32_t g_begins = 0;
uint32_t g_ends = 0;
void CountBegin(uint8_t, GXVtxFmt, uint16_t) { ++g_begins; }
void CountEnd() { ++g_ends; }
}  // namespace

TEST_F(GxDisplayListTest, DrawsWhoseVerticesHoldNothingCostNothingPerVertex) {
  // Attributes 21 and 22 direct: a vertex of no bytes. 4 MiB of draws of 65,535 such vertices, as a hostile list
  // has them, took minutes vertex by vertex.
  GX__SetVtxDesc_80033940(21, 1);
  GX__SetVtxDesc_80033940(22, 1);
  constexpr uint32_t kListBytes = 4u << 20;
  // A draw without vertex bytes is its 3-byte header. 4 MiB hold 1,398,101 of them with one byte
  // left over, which the unknown byte below takes, so no draw is lost to it.
  constexpr uint32_t kDraws = kListBytes / 3;
  for (uint32_t at = 0; at + 3 <= kListBytes; at += 3) {
    Memory::Write8(kList + at, 0x98);
    Memory::Write16(kList + at + 1, 0xFFFF);
  }
  Memory::Write8(kList + kListBytes - 1, 0x50);  // an unknown byte: the interpreter plays the list
  // A copy of the recorder with begin and end replaced, so that nearly 2.8 million calls are
  // counted and not stored as log lines.
  GxBridge::GxApi counting = GxRecorder::kRecordingGx;
  counting.begin = &CountBegin;
  counting.end = &CountEnd;
  const GxBridge::ScopedGxApi scope(counting);
  g_begins = g_ends = 0;
  GX__CallDisplayList_80039910(kList, kListBytes);
  // Each draw still goes out as one begin and one end; the cost has to follow the number of draws
  // and not the 65,535 vertices each one announces.
  EXPECT_EQ(g_begins, kDraws);
  EXPECT_EQ(g_ends, kDraws);
}

TEST_F(GxDisplayListTest, AnUnmappedListIsLoggedAndDropped) {
  testing::internal::CaptureStderr();
  GX__CallDisplayList_80039910(0x60000000, 16);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("GX guest pointer"));
  EXPECT_THAT(GxRecorder::Log(), testing::IsEmpty());
}

TEST_F(GxDisplayListTest, AMemoryWriteNoticeMovesTheGenerationsOfItsPages) {
  const uint32_t before = GxGuestWrite::g_generations[0x30].load();
  const uint32_t next = GxGuestWrite::g_generations[0x31].load();
  // The counters stand for 64 KiB pages of the physical address. This range starts 16 bytes before
  // the end of page 0x30 and runs into 0x31, so both move by one, also through the uncached
  // mirror.
  GxNotifyDisplayListMemoryWrite(0xC030FFF0, 0x20);
  // An empty write in page 0x30 and one at an address outside guest RAM; neither may move the two
  // counters again.
  GxNotifyDisplayListMemoryWrite(kList, 0);
  GxNotifyDisplayListMemoryWrite(0xE0000000, 0x100);
  EXPECT_EQ(GxGuestWrite::g_generations[0x30].load(), before + 1);
  EXPECT_EQ(GxGuestWrite::g_generations[0x31].load(), next + 1);
}

TEST_F(GxDisplayListTest, RandomListsPlayWithEveryDrawClosed) {
  // The fixed seed gives the same lists on each run of a build, so a failure can be repeated.
  std::mt19937 random(28);
  // Gives 0 to bound - 1. The bound must be at least 1, as 0 would wrap round to the largest
  // number.
  const auto pick = [&](uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random); };
  const uint8_t opcodes[] = {0x00, 0x08, 0x10, 0x20, 0x28, 0x40, 0x48, 0x61, 0x80, 0x88, 0x90, 0x98, 0xA0, 0xB8};
  testing::internal::CaptureStderr();
  for (int round = 0; round < 3000; ++round) {
    g_hleGxState = {};
    for (uint32_t a = 0; a < kAttrCount; ++a) g_hleGxState.vtxDesc[a] = pick(4) == 0 ? pick(4) : 0;
    for (auto& formats : g_hleGxState.vtxAttrFmt) {
      // Counts up to 2 and types up to 7 go beyond what some attributes define, so the sizing has
      // to cope with such formats too.
      for (VtxAttrFmt& f : formats) f = {pick(3), pick(8), static_cast<uint8_t>(pick(32))};
    }
    // A third of the arrays have no base, and the strides run to 399, past the 255 that can be
    // bound, so binding, repacking and interpreting can all come up.
    for (ArrayBinding& array : g_hleGxState.arrays) array = {pick(3) == 0 ? 0 : kArray + pick(64), pick(400)};
    g_hleGxState.vtxStateKeyDirty = true;
    Bytes list;
    // The bound is drawn anew at each check, so the lengths vary, but a list has at least 16
    // bytes.
    while (list.size() < 16 + pick(160)) {
      list.push_back(pick(2) == 0 ? opcodes[pick(sizeof(opcodes))] : static_cast<uint8_t>(pick(256)));
      // Random operands would hardly ever name a mapped list. A quarter of the call opcodes
      // therefore get a full address and a size below 64, half of those addresses the list itself,
      // which brings in recursion.
      if (pick(4) == 0 && list.back() >= 0x40 && list.back() <= 0x47) {
        Put32(list, pick(2) == 0 ? kList : pick(0xFFFFFFFF));
        Put32(list, pick(64));
      }
    }
    Store(kList, list);
    GxRecorder::Log().clear();
    GX__CallDisplayList_80039910(kList, static_cast<uint32_t>(list.size()));
    // Counts open draws over the log: a begin is allowed at 0 and an end at 1, so a nested begin
    // or a stray end fails on the spot, and a draw left open fails after the loop.
    uint32_t open = 0;
    for (const std::string& line : GxRecorder::Log()) {
      if (line.rfind("GXBegin(", 0) == 0) {
        ASSERT_EQ(open++, 0u) << Hex(list);
      } else if (line == "GXEnd()") {
        ASSERT_EQ(open--, 1u) << Hex(list);
      }
    }
    ASSERT_EQ(open, 0u) << Hex(list);
  }
  testing::internal::GetCapturedStderr();
}
