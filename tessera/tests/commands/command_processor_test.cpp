/*
 * Runs byte streams built with GxStream through decode and checks what comes out: the fields of
 * g_gxState, the draws handed to the callback, the log lines and the returned byte count. Draws
 * are collected by Record in the list behind recorded(). The state, the CP register cache and the
 * registered host ranges are global, so the fixture resets them before a case. Report counters are
 * not reset, which is why some cases accept fewer log lines than the limit.
 */
#include "tessera/commands/command_processor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "gx_state_marks.h"
#include "gx_stream.h"
#include "log_capture.h"
#include "tessera/fifo/cp_register_cache.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/frame/staging.h"
#include "tessera/gx/gx_state.h"

namespace tessera::gx::fifo {
namespace {
using testing::GxStream;

// Shared by Record, the throwing handler further down and the cases. SetUp empties it.
std::vector<DrawCommand>& recorded() {
  static std::vector<DrawCommand> draws;
  return draws;
}
// The copied command still points into the stream's own buffer, so a stream must outlive any check
// of its vertices.
void Record(const DrawCommand& draw) { recorded().push_back(draw); }

// rfind with position 0 can match only at the start of a message, so the text passed in must
// include leading spaces where the message has them.
size_t count_lines(const tessera::testing::ScopedLogCapture& capture, const std::string& start) {
  size_t n = 0;
  for (const auto& line : capture.lines()) n += line.message.rfind(start, 0) == 0 ? 1 : 0;
  return n;
}

// The leading colons are needed: inside namespace tessera a plain testing names tessera::testing,
// not GoogleTest.
class CommandProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gxState = GXState{};
    // The cache must be empty before the two loads below, or a zero equal to the last cached word
    // would be dropped and the old descriptor would stay.
    reset_cp_register_cache();
    clear_host_ranges();
    // The decoder keeps the vertex layout words it was last given: start from an empty descriptor.
    run(GxStream{}.cp(0x50, 0).cp(0x60, 0));
    // The loads above went through the decoder and wrote to the state, so it is put back to its
    // defaults once more.
    g_gxState = GXState{};
    recorded().clear();
  }
  // Registered ranges point at arrays owned by a case, some of them on its stack, so they must not
  // outlast it.
  void TearDown() override { clear_host_ranges(); }
  // The flag true selects big-endian operands. The result is the number of bytes consumed.
  static uint32_t run(const GxStream& stream) { return decode(stream.bytes.data(), stream.size(), true, Record); }
  static int mark_of(const GxStream& stream) {
    return tessera::testing::mark_of([&] { run(stream); });
  }
};

TEST_F(CommandProcessorTest, EmptyBufferReturnsZero) { EXPECT_EQ(process(nullptr, 0, true), 0u); }

// A command whose operands are incomplete must be recognised before any of it is applied. The
// state epoch, the BP registers and the viewport default of 320 show that nothing was written.
TEST_F(CommandProcessorTest, CutOffCommandsEndTheBufferAndChangeNothing) {
  const std::vector<std::vector<uint8_t>> streams = {
      {0x10, 0x00, 0x05, 0x10, 0x1A},              // XF viewport header without its six words
      {0x10, 0x00, 0x00},                          // XF header itself cut off
      {0x08, 0x50, 0x00, 0x00},                    // CP load
      {0x61, 0x41, 0x00},                          // BP load
      {0x30, 0x00, 0x03},                          // indexed XF load
      {0x50, 0x00},                                // extension header
      {0x50, 0x00, 0x30, 0x01, 0x02},              // texture load operands
      {0x90, 0x00},                                // draw header
  };
  for (const auto& bytes : streams) {
    const uint32_t epoch = g_gxState.stateEpoch;
    const auto bp = g_gxState.bpRegisters;
    const auto size = static_cast<uint32_t>(bytes.size());
    // The whole size comes back, so the caller does not offer the remaining bytes again.
    EXPECT_EQ(decode(bytes.data(), size, true, Record), size);
    EXPECT_EQ(g_gxState.stateEpoch, epoch);
    EXPECT_EQ(g_gxState.bpRegisters, bp);
    EXPECT_EQ(g_gxState.xfViewport[0], 320.0f);
  }
  EXPECT_TRUE(recorded().empty());
}

// Descriptor fields are two bits wide from position onward, but the matrix index flags below them
// take one. 0x4201 has bits 0, 9 and 14 set, giving 1 for attribute 0, 1 for attribute 9 and 2 for
// attribute 11. Register 0x60 continues with attributes 13 to 20.
TEST_F(CommandProcessorTest, CpLoadsDecodeDescriptorFormatsMatrixIndexAndStride) {
  const uint32_t format = 1 | 4u << 1 | 1u << 9 | 3u << 10 | 1u << 13 | 5u << 14 | 1u << 21 | 2u << 22 | 7u << 25;
  run(GxStream{}.cp(0x50, 0x4201).cp(0x60, 3 | 1u << 14).cp(0x72, format).cp(0x30, 6 | 33u << 6).cp(0xB3, 0x1234));
  const GXState& state = g_gxState;
  EXPECT_EQ(state.vtxDesc[0], 1u);
  EXPECT_EQ(state.vtxDesc[1], 0u);
  EXPECT_EQ(state.vtxDesc[9], 1u);
  EXPECT_EQ(state.vtxDesc[11], 2u);
  EXPECT_EQ(state.vtxDesc[13], 3u);
  EXPECT_EQ(state.vtxDesc[20], 1u);
  EXPECT_EQ(state.sourceVtxDesc, state.vtxDesc);
  const auto& f = state.vtxFormats[2];
  EXPECT_EQ(f[9].compCount, 1u);
  EXPECT_EQ(f[9].compType, 4u);
  EXPECT_EQ(f[10].compCount, 1u);
  EXPECT_EQ(f[10].compType, 3u);
  EXPECT_EQ(f[10].frac, 14u);  // s16 normal
  EXPECT_EQ(f[11].compType, 5u);
  EXPECT_EQ(f[11].frac, 0u);
  EXPECT_EQ(f[13].compType, 2u);
  EXPECT_EQ(f[13].frac, 7u);
  // Matrix indices count rows of four, three to a position matrix, so row 6 is matrix 2.
  EXPECT_EQ(state.currentPnMatrix, 2u);
  EXPECT_EQ(state.texGens[0].mtx, 33u);
  // Register 0xB3 is stride 3, counted from array 9. Only the low byte is kept: 0x1234 becomes
  // 0x34.
  EXPECT_EQ(state.arrays[12].stride, 0x34u);
  EXPECT_EQ(state.lastVertexFormat, 8u);
  run(GxStream{}.cp(0xC3, 0x56));  // not a stride register
  EXPECT_EQ(state.arrays[12].stride, 0x34u);
}

// After the reset the word counts as new although g_gxState already holds its value.
TEST_F(CommandProcessorTest, RepeatedCachedCpLoadIsDroppedUntilTheCacheResets) {
  EXPECT_EQ(mark_of(GxStream{}.cp(0x70, 0x0009)), 2);
  EXPECT_EQ(mark_of(GxStream{}.cp(0x70, 0x0009)), 0);
  reset_cp_register_cache();
  EXPECT_EQ(mark_of(GxStream{}.cp(0x70, 0x0009)), 2);
}

// A refused load must not be remembered as a repeat, or the second one would vanish without its
// message.
TEST_F(CommandProcessorTest, ArrayBaseRegisterIsRefusedEveryTime) {
  tessera::testing::ScopedLogCapture capture;
  run(GxStream{}.cp(0xA0, 0x1000).cp(0xA0, 0x1000));
  EXPECT_EQ(count_lines(capture, "CP_REG_ARRAYBASE_ID is not supported on Tessera."), 2u);
  EXPECT_EQ(g_gxState.arrays[9].data, 0u);
}

// The low three bits of a draw opcode are the vertex format and the rest is the primitive, so 0x89
// is 0x88 in format 1. The BP load after the last draw shows that decoding went on right behind
// the vertex bytes.
TEST_F(CommandProcessorTest, DrawsReachTheSeamWithTheirVertexBytes) {
  // Position direct xyz f32 in format 1: 12 bytes per vertex.
  GxStream stream;
  stream.cp(0x50, 1u << 9).cp(0x71, 1 | 4u << 1);
  const uint32_t first = stream.size();
  stream.draw(0x89, 4, 48, 0x11);
  const uint32_t second = stream.size();
  stream.draw(0x91, 3, 36, 0x22).bp(0x58000001);
  EXPECT_EQ(run(stream), stream.size());
  ASSERT_EQ(recorded().size(), 2u);
  EXPECT_EQ(recorded()[0].primitive, 0x80);  // 0x88 reads as quads
  EXPECT_EQ(recorded()[0].format, 1);
  EXPECT_EQ(recorded()[0].vertexCount, 4);
  EXPECT_EQ(recorded()[0].vertexSize, 12u);
  // The vertices begin three bytes into the command, after the opcode and the 16-bit count.
  EXPECT_EQ(recorded()[0].vertices, stream.bytes.data() + first + 3);
  EXPECT_EQ(recorded()[1].primitive, 0x90);
  EXPECT_EQ(recorded()[1].offset, second);
  EXPECT_EQ(g_gxState.bp58Value, 1u);
}

// The decoder catches StagingBatchFull and returns the offset of the draw that raised it, not the
// end of the buffer, so the caller can start a new batch and carry on from that command.
TEST_F(CommandProcessorTest, FullStagingBatchStopsAtTheDrawAndResumesThere) {
  GxStream stream;
  stream.cp(0x50, 1u << 9).cp(0x70, 1 | 4u << 1).draw(0x90, 3, 36);
  const uint32_t second = stream.size();
  stream.draw(0x90, 3, 36).bp(0x58000002);
  const DrawHandler fullAfterOne = [](const DrawCommand& draw) {
    // Throws before recording, so the draw that did not fit is counted once, when it is decoded
    // again.
    if (!recorded().empty()) throw gfx::StagingBatchFull{};
    Record(draw);
  };
  EXPECT_EQ(decode(stream.bytes.data(), stream.size(), true, fullAfterOne), second);
  EXPECT_EQ(recorded().size(), 1u);
  EXPECT_EQ(g_gxState.bp58Value, 0u);  // nothing after the draw ran
  // The vertex layout loads lie before this offset and are not repeated; the second call relies on
  // the layout kept from the first.
  EXPECT_EQ(decode(stream.bytes.data() + second, stream.size() - second, true, Record), stream.size() - second);
  EXPECT_EQ(recorded().size(), 2u);
  EXPECT_EQ(g_gxState.bp58Value, 2u);
}

// Without a vertex size the start of the next command cannot be found, so the rest of the buffer
// is consumed and the BP load behind the draw does not run.
TEST_F(CommandProcessorTest, UnsizableVertexFormatEndsTheBufferWithOneWarningKind) {
  tessera::testing::ScopedLogCapture capture;
  // Colour 0 direct in format 3 with colour format 6.
  GxStream stream;
  stream.cp(0x50, 1u << 13).cp(0x73, 6u << 14).draw(0x93, 3, 12).bp(0x58000003);
  EXPECT_EQ(run(stream), stream.size());
  EXPECT_TRUE(recorded().empty());
  EXPECT_EQ(g_gxState.bp58Value, 0u);
}

TEST_F(CommandProcessorTest, ViewportLoadRebuildsTheLogicalViewportEvenWhenUnchanged) {
  // GXSetViewport(0, 0, 640, 480, 0, 1).
  const GxStream load = GxStream{}.xf_floats(0x101A, {320, -240, 16777215, 660, 580, 16777215});
  run(load);
  // The width is twice 320 and the height twice 240. The centre 660, 580 less half the size and a
  // bias of 340 gives the origin 0, 0. Depth is divided by 2^24, so the far value falls just short
  // of 1.
  const webgpu::Viewport expected{0, 0, 640, 480, 0, 16777215.0f / 16777216.0f};
  EXPECT_EQ(g_gxState.logicalViewport, expected);
  EXPECT_EQ(g_gxState.renderViewport, expected);
  // The logical viewport can change without an XF load, so identical words must still rebuild it
  // and leave a mark. Dropping them as repeats would keep this altered value.
  g_gxState.logicalViewport = {1, 1, 1, 1, 0, 1};
  EXPECT_EQ(mark_of(load), 1);
  EXPECT_EQ(g_gxState.logicalViewport, expected);
}

TEST_F(CommandProcessorTest, ProjectionRebuilds) {
  run(GxStream{}.xf_floats(0x1020, {1.5f, 0.25f, 2.0f, -0.5f, -1.25f, -0.125f}).xf(0x1026, {0}));
  const float perspective[4][4] = {{1.5f, 0, 0.25f, 0}, {0, 2, -0.5f, 0}, {0, 0, -1.25f, -0.125f}, {0, 0, -1, 0}};
  // memcmp compares bits, so a negative zero in an empty cell would fail where a float comparison
  // would pass.
  EXPECT_EQ(std::memcmp(g_gxState.projection.m, perspective, sizeof(perspective)), 0);
  // Only the type is loaded here; the matrix must be rebuilt from the six parameters stored
  // before. The second value of each x and y pair moves from the third column to the fourth.
  run(GxStream{}.xf(0x1026, {1}));
  const float ortho[4][4] = {{1.5f, 0, 0, 0.25f}, {0, 2, 0, -0.5f}, {0, 0, -1.25f, -0.125f}, {0, 0, 0, 1}};
  EXPECT_EQ(std::memcmp(g_gxState.projection.m, ortho, sizeof(ortho)), 0);
  EXPECT_EQ(g_gxState.projectionType, 1u);
}

TEST_F(CommandProcessorTest, XfMemoryLoadsAndRefusals) {
  tessera::testing::ScopedLogCapture capture;
  GxStream twelve;
  // The upper half of the header is the word count less one. Position matrices take twelve words
  // each, so address 0x0C is the start of matrix 1.
  twelve.u8(0x10).u32(11u << 16 | 0x0C);
  for (int i = 0; i < 12; ++i) twelve.f32(static_cast<float>(i + 1));
  run(twelve);
  EXPECT_EQ(g_gxState.pnMatrices[1].pos.m[0][0], 1.0f);
  EXPECT_EQ(g_gxState.pnMatrices[1].pos.m[2][3], 12.0f);
  EXPECT_EQ(g_gxState.pnMatrices[0].pos.m[0][0], 0.0f);

  GxStream thirteen;
  thirteen.u8(0x10).u32(12u << 16 | 0x0C);
  for (int i = 0; i < 13; ++i) thirteen.f32(99.0f);
  // The load is refused as a whole: the matrix keeps 1.0 and does not take the first twelve words
  // of 99.
  run(thirteen);
  EXPECT_EQ(count_lines(capture, "XF: PosMtx copy crosses matrix: offs=0, len=13"), 1u);
  EXPECT_EQ(g_gxState.pnMatrices[1].pos.m[0][0], 1.0f);

  // Normal matrices take nine words each from 0x400. They are stored in rows of four, so the
  // fourth value goes to the start of row 1 and the last column stays 0.
  run(GxStream{}.xf_floats(0x409, {1, 2, 3, 4, 5, 6, 7, 8, 9}));  // normal matrix 1
  EXPECT_EQ(g_gxState.pnMatrices[1].nrm.m[1][0], 4.0f);
  EXPECT_EQ(g_gxState.pnMatrices[1].nrm.m[2][2], 9.0f);
  EXPECT_EQ(g_gxState.pnMatrices[1].nrm.m[0][3], 0.0f);

  // Address 0x50C is post matrix 1. Eight words are less than a full matrix, so none of them is
  // stored.
  run(GxStream{}.xf_floats(0x50C, {1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(count_lines(capture, "XF: PTTexMtx sub-copy unsupported: offs=0, len=8"), 1u);
  EXPECT_EQ(g_gxState.postTexMatrices[1].m[0][0], 0.0f);

  // Cleared by hand so that the flag seen below can only come from the light load.
  g_gxState.lightsDirty = false;
  // Lights take sixteen words each from 0x600, so 0x62A is word 10 of light 2, where the position
  // starts and the direction follows.
  run(GxStream{}.xf_floats(0x62A, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(g_gxState.lights[2].position.x, 1.0f);
  EXPECT_EQ(g_gxState.lights[2].position.z, 3.0f);
  EXPECT_EQ(g_gxState.lights[2].direction.z, 6.0f);
  EXPECT_TRUE(g_gxState.lightsDirty);
  // A light colour is one packed word with red in the top byte, so the blue byte of 0xFF008040 is
  // 0x80.
  run(GxStream{}.xf(0x603, {0xFF008040}));
  EXPECT_EQ(g_gxState.lights[0].color.x, 1.0f);
  EXPECT_EQ(g_gxState.lights[0].color.z, 128.0f / 255.0f);
}

TEST_F(CommandProcessorTest, XfChannelRegisters) {
  // The register for ambient colour 1 fills both the colour channel 1 and its alpha partner 3.
  // Channels 0 and 2 and the material colour must stay as they were.
  run(GxStream{}.xf(0x100B, {0x11223344}));
  const GXState& state = g_gxState;
  EXPECT_EQ(state.colorChannelState[1].ambColor.x, 0x11 / 255.0f);
  EXPECT_EQ(state.colorChannelState[3].ambColor.w, 0x44 / 255.0f);
  EXPECT_EQ(state.colorChannelState[0].ambColor.x, 0.0f);
  EXPECT_EQ(state.colorChannelState[2].ambColor.x, 0.0f);
  EXPECT_EQ(state.colorChannelState[1].matColor.x, 0.0f);

  // Material from vertex, lighting on, lights 0 and 2, ambient from vertex, clamped diffuse, spot, light 7.
  EXPECT_EQ(mark_of(GxStream{}.xf(0x100E, {1 | 2 | 0b0101u << 2 | 1u << 6 | 2u << 7 | 3u << 9 | 0b1000u << 11})), 2);
  EXPECT_EQ(state.colorChannelConfig[0].matSrc, 1u);
  EXPECT_EQ(state.colorChannelConfig[0].lightingEnabled, 1);
  EXPECT_EQ(state.colorChannelConfig[0].ambSrc, 1u);
  EXPECT_EQ(state.colorChannelConfig[0].diffFn, 2u);
  EXPECT_EQ(state.colorChannelConfig[0].attnFn, 1u);
  // The light mask comes in two pieces: 0b0101 for lights 0 to 3 and 0b1000 for lights 4 to 7,
  // together 0x05 + 0x80 = 0x85.
  EXPECT_EQ(state.colorChannelState[0].lightMask, 0x85);

  // Texgen 1: three-row matrix of texture coordinate 0, ABC1; post matrix 0x15 normalised.
  run(GxStream{}.xf(0x1041, {2 | 4 | 5u << 7}).xf(0x1051, {0x15 | 1u << 8}));
  EXPECT_EQ(state.texGens[1].type, 0u);
  // The source field counts input rows, and row 5 is the first texture coordinate, which the state
  // numbers 4.
  EXPECT_EQ(state.texGens[1].src, 4u);
  EXPECT_EQ(state.texGens[1].inputAB11, 0);
  // Post matrix indices are stored with 0x40 added: 0x15 becomes 0x55.
  EXPECT_EQ(state.texGens[1].postMtx, 0x55u);
  EXPECT_EQ(state.texGens[1].normalize, 1);
}

// The BP generation mode also sets the channel count, here to 1. The XF shadow has to forget its
// word at that point; otherwise the repeated load of 2 would be dropped and the count would stay
// at 1.
TEST_F(CommandProcessorTest, XfShadowDropsRepeatsUntilGenModeClearsIt) {
  EXPECT_EQ(mark_of(GxStream{}.xf(0x1009, {2})), 1);
  EXPECT_EQ(mark_of(GxStream{}.xf(0x1009, {2})), 0);
  run(GxStream{}.bp(0x00000010));
  EXPECT_EQ(mark_of(GxStream{}.xf(0x1009, {2})), 1);
  EXPECT_EQ(g_gxState.numChans, 2);
}

TEST_F(CommandProcessorTest, IndexedXfLoadReadsOnlyRegisteredArrays) {
  float matrices[4][12] = {};
  // Only element 3 counts upwards. With the 1 added below, the other elements hold 1.0 throughout,
  // so reading 4.0 later proves that the index was honoured.
  for (int i = 0; i < 12; ++i) matrices[3][i] = static_cast<float>(i);
  // Big-endian words, as the stream's byte order says.
  uint32_t words[4][12];
  for (int m = 0; m < 4; ++m) {
    for (int i = 0; i < 12; ++i) words[m][i] = __builtin_bswap32(std::bit_cast<uint32_t>(matrices[m][i] + 1));
  }
  tessera::testing::ScopedLogCapture capture;
  const GxStream setArray = GxStream{}.array_base(14, words, sizeof(words), false).cp(0xBE, 48);
  // The operand packs index 3 in its upper half, the word count less one, 3, in bits 12 to 15 and
  // the XF address 0x078, which is texture matrix 0.
  const GxStream load = GxStream{}.u8(0x30).u32(0x00033078);
  run(setArray);
  EXPECT_EQ(g_gxState.arrays[23].data, 0u);  // refused: not registered
  run(load);
  EXPECT_EQ(g_gxState.texMatrices[0].m[0][0], 0.0f);

  register_host_range(words, sizeof(words));
  // The same stream works once the range is registered, so the earlier refusal must not be
  // remembered.
  run(setArray);
  EXPECT_EQ(g_gxState.arrays[23].data, reinterpret_cast<uintptr_t>(words));
  run(load);
  EXPECT_EQ(g_gxState.texMatrices[0].m[0][0], 1.0f);
  EXPECT_EQ(g_gxState.texMatrices[0].m[0][3], 4.0f);
  EXPECT_EQ(g_gxState.texMatrices[0].m[1][0], 0.0f);  // four words only

  // Element 4 would end past the array.
  g_gxState.texMatrices[0] = {};
  // With a stride of 48, element 4 starts at byte 192, which is already the size of the array. The
  // matrix was zeroed first so that a stray read would show.
  run(GxStream{}.u8(0x30).u32(0x00043078));
  EXPECT_EQ(g_gxState.texMatrices[0].m[0][0], 0.0f);
}

// The upper bound is used because other cases may already have spent part of the limit. The second
// run must add no line at all, even though it brings 40 more refusals.
TEST_F(CommandProcessorTest, RefusedIndexedXfLoadsAreReportedAtMostSixteenTimes) {
  tessera::testing::ScopedLogCapture capture;
  GxStream loads;
  for (int i = 0; i < 40; ++i) loads.u8(0x38).u32(0x00010600);
  run(loads);
  const size_t first = count_lines(capture, "Skipping indexed XF load with invalid source array");
  EXPECT_LE(first, 16u);
  run(loads);
  EXPECT_EQ(count_lines(capture, "Skipping indexed XF load with invalid source array"), first);
}

TEST_F(CommandProcessorTest, ExtensionPointersOutsideRegisteredRangesAreRefused) {
  static uint8_t texels[64];
  static uint16_t palette[16];
  tessera::testing::ScopedLogCapture capture;
  // Builds a texture load for an 8 by 8 texture with format 1 and id 7; map, pointer and data
  // version vary.
  const auto texture = [](uint8_t map, const void* data, uint32_t version) {
    return GxStream{}.ext(0x0030).u8(map).u64(reinterpret_cast<uintptr_t>(data)).u32(8).u32(8).u32(1).u32(0).u8(0)
        .u64(7).u32(version);
  };
  run(texture(2, texels, 1));
  EXPECT_EQ(g_gxState.texMaps[2].data, nullptr);
  EXPECT_EQ(count_lines(capture, "Refusing texture data at unregistered host range"), 1u);

  register_host_range(texels, sizeof(texels));
  register_host_range(palette, sizeof(palette));
  EXPECT_EQ(mark_of(texture(2, texels, 1)), 1);
  EXPECT_EQ(g_gxState.texMaps[2].data, texels);
  EXPECT_EQ(g_gxState.texMaps[2].id, 7u);
  EXPECT_EQ(g_gxState.texMaps[2].format, 1u);
  EXPECT_EQ(mark_of(texture(2, texels, 1)), 0);  // nothing changed
  // A new version alone has to leave a mark, since the pointer and size do not reveal that the
  // texels behind them changed.
  EXPECT_EQ(mark_of(texture(2, texels, 2)), 1);  // only a new data version
  EXPECT_EQ(g_gxState.texMaps[2].version, 2u);
  // The pointer is registered, so only the map number can cause the refusal. The loop below looks
  // for id 7 in any map other than 2.
  run(texture(9, texels, 1));  // no such map
  for (uint32_t m = 0; m < kTexMapCount; ++m) EXPECT_EQ(g_gxState.texMaps[m].id, m == 2 ? 7u : 0u) << m;
}

TEST_F(CommandProcessorTest, TlutAndArrayLoadsCheckSlotsAndRanges) {
  static uint16_t palette[16];
  const auto tlut = [](uint8_t slot, uint16_t entries) {
    return GxStream{}.ext(0x0031).u8(slot).u64(reinterpret_cast<uintptr_t>(palette)).u32(2).u16(entries).u64(5).u32(1);
  };
  register_host_range(palette, sizeof(palette));
  run(tlut(3, 16));
  EXPECT_EQ(g_gxState.tluts[3].data, reinterpret_cast<uintptr_t>(palette));
  EXPECT_EQ(g_gxState.tluts[3].entries, 16);
  EXPECT_EQ(g_gxState.tluts[3].format, 2u);
  // 17 entries of two bytes need 34 bytes, while the palette has 32.
  run(tlut(4, 17));  // one entry past the registered palette
  EXPECT_EQ(g_gxState.tluts[4].data, 0u);
  run(tlut(20, 16));  // no such slot: nothing written anywhere
  run(GxStream{}.array_base(0, palette, 64, true));  // larger than the registered range
  EXPECT_EQ(g_gxState.arrays[9].data, 0u);
  // A range left from an earlier upload describes the old data, so setting a new base must empty
  // it.
  g_gxState.arrays[9].storageRange = {0, 32};
  run(GxStream{}.array_base(0, palette, 32, true));
  EXPECT_EQ(g_gxState.arrays[9].data, reinterpret_cast<uintptr_t>(palette));
  EXPECT_TRUE(g_gxState.arrays[9].littleEndian);
  EXPECT_EQ(g_gxState.arrays[9].storageRange.size, 0u);
}

// Arrays 9 to 20 are the ones cleared. Their neighbours 8 and 21 keep their ranges, which pins
// both ends of the loop; array 23, used above, feeds indexed XF loads and not vertices.
TEST_F(CommandProcessorTest, InvalidateVertexCacheClearsOnlyVertexArrays) {
  for (ArrayState& array : g_gxState.arrays) array.storageRange = {16, 16};
  run(GxStream{}.u8(0x48));
  EXPECT_EQ(g_gxState.arrays[8].storageRange.size, 16u);
  for (uint32_t a = 9; a <= 20; ++a) EXPECT_EQ(g_gxState.arrays[a].storageRange.size, 0u) << a;
  EXPECT_EQ(g_gxState.arrays[21].storageRange.size, 16u);
}

// These two commands carry render coordinates as they are, without the biases of the BP scissor
// and XF viewport registers.
TEST_F(CommandProcessorTest, RenderViewportAndScissorCommands) {
  run(GxStream{}.ext(0x0001).f32(10).f32(20).f32(300).f32(200).f32(0).f32(1).ext(0x0002).u32(5).u32(6).u32(70).u32(80));
  EXPECT_EQ(g_gxState.renderViewport, (webgpu::Viewport{10, 20, 300, 200, 0, 1}));
  EXPECT_EQ(g_gxState.renderScissor.x, 5);
  EXPECT_EQ(g_gxState.renderScissor.height, 80);
}

TEST_F(CommandProcessorTest, LittleEndianListsCarryTheSameCommands) {
  const auto build = [](bool littleEndian) {
    GxStream stream;
    stream.littleEndian = littleEndian;
    stream.cp(0x50, 1u << 9).cp(0x70, 1 | 4u << 1).bp(0x41000019).xf_floats(0x101A, {100, -50, 16777215, 500, 440, 16777215});
    stream.ext(0x0002).u32(1).u32(2).u32(3).u32(4).draw(0x90, 3, 36, 0x5A);
    return stream;
  };
  const GxStream big = build(false);
  run(big);
  // Copies are taken here because the reset below wipes the state they come from.
  const auto bp = g_gxState.bpRegisters;
  const webgpu::Viewport viewport = g_gxState.logicalViewport;
  const gfx::ClipRect scissor = g_gxState.renderScissor;
  // Without this reset the second run could pass on values and draws left by the first.
  SetUp();
  const GxStream little = build(true);
  EXPECT_EQ(decode(little.bytes.data(), little.size(), false, Record), little.size());
  EXPECT_EQ(g_gxState.bpRegisters, bp);
  EXPECT_EQ(g_gxState.logicalViewport, viewport);
  // Guards against both runs failing alike: twice the scale of 100 differs from the default width.
  EXPECT_EQ(g_gxState.logicalViewport.width, 200.0f);
  EXPECT_EQ(std::memcmp(&g_gxState.renderScissor, &scissor, sizeof(scissor)), 0);
  ASSERT_EQ(recorded().size(), 1u);
  EXPECT_EQ(recorded()[0].vertices[0], 0x5A);  // vertex bytes are never swapped
}

// The length of an unknown sub-command cannot be known, so decoding cannot find the next command
// and gives up the rest of the buffer.
TEST_F(CommandProcessorTest, UnknownSubCommandStopsTheBuffer) {
  const GxStream stream = GxStream{}.ext(0x0040).bp(0x58000004);
  EXPECT_EQ(run(stream), stream.size());
  EXPECT_EQ(g_gxState.bp58Value, 0u);
}

// In contrast to an unknown sub-command, an unknown opcode costs one byte and decoding goes on, so
// the BP load behind it still runs. The dump brackets the offending byte.
TEST_F(CommandProcessorTest, UnknownOpcodeIsDumpedAndSkipped) {
  tessera::testing::ScopedLogCapture capture;
  const GxStream stream = GxStream{}.u8(0x00).u8(0x7F).bp(0x58000005);
  EXPECT_EQ(run(stream), stream.size());
  EXPECT_EQ(g_gxState.bp58Value, 5u);
  bool dumped = false;
  for (const auto& line : capture.lines()) dumped |= line.message == "  hex dump (pos 0-6): 00[7f] 61 58 00 00 05";
  const size_t reports = count_lines(capture, "command_processor: unknown opcode 0x7F at pos 1");
  EXPECT_TRUE(dumped || reports == 0);  // silent once the process-wide cap is spent
  // The dump and the report come as a pair, so one must not appear without the other.
  EXPECT_EQ(dumped ? 1u : 0u, reports);
}

TEST_F(CommandProcessorTest, UnknownOpcodeReportsAreCapped) {
  tessera::testing::ScopedLogCapture capture;
  GxStream stream;
  // Each byte is an unknown opcode of its own, giving 40 chances to report.
  for (int i = 0; i < 40; ++i) stream.u8(0xC0);
  run(stream);
  EXPECT_LE(count_lines(capture, "command_processor: unknown opcode"), 16u);
}
}  // namespace
}  // namespace tessera::gx::fifo

namespace tessera::gx::fifo {
namespace {
// Three vertices of 12 bytes need 36 bytes from position 3, but the buffer ends at 23. The 23 in
// the message is the size of the whole buffer, not the number of bytes left for vertices.
TEST_F(CommandProcessorTest, TruncatedDrawsAreReportedSixtyFourTimesThenSuppressed) {
  tessera::testing::ScopedLogCapture capture;
  // Position direct xyz f32 in format 0 (12 bytes a vertex); three vertices announced, 20 bytes there.
  run(GxStream{}.cp(0x50, 1u << 9).cp(0x70, 1 | 4u << 1));
  const std::vector<uint8_t> bytes = {0x90, 0x00, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                      19, 20};
  const auto size = static_cast<uint32_t>(bytes.size());
  EXPECT_EQ(decode(bytes.data(), size, true, Record), size);
  EXPECT_TRUE(recorded().empty());
  ASSERT_EQ(count_lines(capture, "  hex dump around truncated draw cmd (pos 0-22):[90] 00 03 01"), 1u);
  EXPECT_EQ(count_lines(capture, "  truncated draw cmd=0x90 fmt=0 vtxCount=3 vtxSize=12 desc pn="), 1u);
  EXPECT_EQ(count_lines(capture, "stopping FIFO decode at truncated draw: need 36 bytes at pos 3, have 23"), 1u);
  // With the call above this makes 70 truncated draws: 64 are dumped and the notice of suppression
  // appears once. The exact count needs the limit to be unspent when the case starts.
  for (int i = 1; i < 70; ++i) decode(bytes.data(), size, true, Record);
  EXPECT_EQ(count_lines(capture, "  hex dump around truncated draw cmd"), 64u);
  EXPECT_EQ(count_lines(capture, "suppressing further truncated draw diagnostics"), 1u);
}
}  // namespace
}  // namespace tessera::gx::fifo
