// Which pipe stores reach the decoder: each command is applied at the store that completes it, whatever changed
// the pipe's state between stores.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "gx_bridge_fixture.h"
#include "hle/gx/gx_begin.h"
#include "hle/gx/gx_init.h"
#include "hle/gx/gx_vertex_desc_overrides.h"
#include "memory/memory.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {
struct PipeStore {
  uint32_t bytes;  // 1, 2 or 4
  uint32_t value;
  size_t callsAfter;  // calls logged once this store returns
};

void Write(const PipeStore& store) {
  if (store.bytes == 1) {
    GxBridgeTest::W8(store.value);
  } else if (store.bytes == 2) {
    GxBridgeTest::W16(store.value);
  } else {
    GxBridgeTest::W32(store.value);
  }
}

// Descriptor: position direct; format 0: position XYZ of U8 (3 bytes a vertex).
void DirectU8Positions() {
  GxBridgeTest::Cp(0x50, 1u << 9);
  GxBridgeTest::Cp(0x70, 0x1);
}

// The last call logged, or nothing.
std::string LastCall() {
  const std::vector<std::string> calls = GxBridgeTest::Calls();
  return calls.empty() ? "" : calls.back();
}

constexpr uint32_t kList = 0x80300000;

void InitGx() {
  testing::internal::CaptureStderr();
  GX__Init_80031de0(0x80500000, 0x40000);
  testing::internal::GetCapturedStderr();
}
}  // namespace

TEST_F(GxBridgeTest, EachCommandIsAppliedAtTheStoreThatCompletesItAndNotBefore) {
  struct Case {
    const char* name;
    std::vector<PipeStore> stores;
    std::vector<std::string> calls;
    uint64_t stagedAfter;
  };
  const Case cases[] = {
      {"a word completes a BP load exactly", {{1, 0x61, 0}, {4, 0xAB123456, 1}}, {"GXApplyBPReg(0xAB, 0x123456)"}, 0},
      {"a byte completes a BP load exactly", {{4, 0x61AB1234, 0}, {1, 0x56, 1}}, {"GXApplyBPReg(0xAB, 0x123456)"}, 0},
      {"a half-word straddles the end of a BP load",
       {{4, 0x61AB1234, 0}, {2, 0x5661, 1}, {2, 0x0001, 1}, {1, 0x02, 1}, {2, 0x0300, 2}},
       {"GXApplyBPReg(0xAB, 0x123456)", "GXApplyBPReg(0x00, 0x010203)"},
       0},
      {"a word completes an XF load exactly",
       {{1, 0x10, 0}, {2, 0x0000, 0}, {2, 0x1000, 0}, {4, 0x3F800000, 1}},
       {"GXCallDisplayList(10000010003F800000)"},
       0},
      {"a half-word straddles the end of an XF load and starts a BP load",
       {{4, 0x10000010, 0}, {4, 0x003F8000, 0}, {2, 0x0061, 1}, {4, 0x41000007, 2}},
       {"GXCallDisplayList(10000010003F800000)", "GXApplyBPReg(0x41, 0x000007)"},
       0},
      {"commands ending inside words, one after another",
       {{4, 0x61000001, 0}, {4, 0x02610000, 1}, {4, 0x02036100, 2}, {2, 0x0003, 2}, {1, 0x04, 3}},
       {"GXApplyBPReg(0x00, 0x000102)", "GXApplyBPReg(0x00, 0x000203)", "GXApplyBPReg(0x00, 0x000304)"},
       0},
      {"a draw's last vertex byte in the first byte of a word",
       {{4, 0x90000201, 0}, {4, 0x02030405, 0}, {4, 0x06000000, 1}},
       {"submit_raw_draw(0x90, 0, 010203040506, 2, 6)"},
       0},
  };
  DirectU8Positions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GxRecorder::Log().clear();
    for (size_t i = 0; i < c.stores.size(); ++i) {
      Write(c.stores[i]);
      ASSERT_EQ(Calls().size(), c.stores[i].callsAfter) << "after store " << i;
    }
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(g_hleGxState.stagingLen, c.stagedAfter);
  }
}

// Stores of every width, one after another, ending with a byte store when fewer bytes are left.
void WriteMixed(const std::vector<uint8_t>& bytes, const std::function<void()>& afterEachStore) {
  static constexpr uint32_t kWidths[] = {1, 2, 4};
  size_t at = 0;
  for (size_t i = 0; at < bytes.size(); ++i) {
    uint32_t width = kWidths[i % 3];
    if (width > bytes.size() - at) width = 1;
    uint32_t value = 0;
    for (uint32_t k = 0; k < width; ++k) value = (value << 8) | bytes[at + k];
    Write({width, value, 0});
    at += width;
    afterEachStore();
  }
}

std::string Hex(const uint8_t* bytes, size_t byteCount) {
  std::string text;
  for (size_t i = 0; i < byteCount; ++i) text += fmt::format("{:02X}", bytes[i]);
  return text;
}

// An XF load of `words` words of 0x11 bytes.
std::vector<uint8_t> XfLoad(uint32_t words) {
  std::vector<uint8_t> bytes = {0x10, static_cast<uint8_t>((words - 1) >> 8), static_cast<uint8_t>(words - 1),
                                0x00, 0x00};
  bytes.resize(bytes.size() + 4 * words, 0x11);
  return bytes;
}

// A draw waiting at the stage's end while stores of every width fill it in: the stage moves its bytes to the front
// when a store would pass its end, never writes past it, and the draw arrives whole.
TEST_F(GxBridgeTest, StoresFillingTheStageToItsEndStayInsideItAndTheDrawArrivesWhole) {
  DirectU8Positions();
  constexpr uint32_t kVertices = 1300;  // 3 + 3900 bytes
  std::vector<uint8_t> draw = {0x98, kVertices >> 8, kVertices & 0xFF};
  for (uint32_t i = 0; i < 3 * kVertices; ++i) draw.push_back(static_cast<uint8_t>(i * 7));
  const std::vector<uint8_t> bp = {0x61, 0x41, 0x00, 0x00, 0x07};
  // No-ops and an XF load before the draw leave the stage's front further on each time.
  for (const uint32_t noOps : {0u, 1u, 2u, 3u}) {
    for (const uint32_t xfWords : {1u, 500u, 990u}) {
      SCOPED_TRACE(testing::Message() << noOps << " no-ops, " << xfWords << " XF words");
      GxRecorder::Log().clear();
      const std::vector<uint8_t> xf = XfLoad(xfWords);
      std::vector<uint8_t> bytes(noOps, 0x00);
      bytes.insert(bytes.end(), xf.begin(), xf.end());
      bytes.insert(bytes.end(), draw.begin(), draw.end());
      bytes.insert(bytes.end(), bp.begin(), bp.end());
      WriteMixed(bytes,
                 [] { ASSERT_LE(g_hleGxState.stagingPos + g_hleGxState.stagingLen, GxBridge::kStageWindowBytes); });
      EXPECT_THAT(Calls(), ElementsAre("GXCallDisplayList(" + Hex(xf.data(), xf.size()) + ")",
                                       "submit_raw_draw(0x98, 0, " + Hex(draw.data() + 3, 3900) + ", 1300, 3900)",
                                       "GXApplyBPReg(0x41, 0x000007)"));
      EXPECT_EQ(g_hleGxState.stagingLen, 0u);
    }
  }
}

// Bursts stage, decode and move the stage's bytes without the stores' help; the stores after them still see each
// command complete.
TEST_F(GxBridgeTest, StoresAfterABurstSeeTheirCommandsComplete) {
  DirectU8Positions();
  // A draw waits for 3 + 60 bytes; a burst brings the rest and empties the stage.
  W32(0x90001401);
  Burst(std::vector<uint8_t>(59, 0x05));
  ASSERT_EQ(Calls().size(), 1u);
  ASSERT_EQ(g_hleGxState.stagingLen, 0u);
  W32(0x61000001);
  W8(0x02);
  EXPECT_EQ(LastCall(), "GXApplyBPReg(0x00, 0x000102)");

  // An XF load of 4057 bytes leaves the same draw's head at the stage's end; a burst past the end moves the stage.
  GxRecorder::Log().clear();
  std::vector<uint8_t> bytes = XfLoad(1013);
  bytes.insert(bytes.end(), {0x98, 0x00, 0x14});
  for (size_t at = 0; at < bytes.size(); at += 4) {
    W32((uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3]);
  }
  ASSERT_EQ(Calls().size(), 1u);
  ASSERT_EQ(g_hleGxState.stagingPos, 4057u);
  for (int i = 0; i < 5; ++i) W32(0x02020202);
  Burst(std::vector<uint8_t>(32, 0x03));
  ASSERT_EQ(g_hleGxState.stagingPos, 0u) << "the burst moved the stage";
  W32(0x04040404);
  ASSERT_EQ(Calls().size(), 1u);
  W32(0x04040404);  // the draw's last bytes
  EXPECT_EQ(Calls().size(), 2u) << "the draw is submitted at the store completing it";
  W8(0x61);
  W32(0x41000007);
  EXPECT_EQ(LastCall(), "GXApplyBPReg(0x41, 0x000007)");
}

TEST_F(GxBridgeTest, AListBegunBetweenStoresRecordsTheNextStoreAndTheStagedCommandResumesAfterIt) {
  InitGx();
  W32(0x61AB1234);
  GX__BeginDisplayList_800397a0(kList, 64);
  W32(0x10000000);
  W8(0x00);
  EXPECT_EQ(GX__EndDisplayList_80039860(), 5u);
  EXPECT_EQ(Memory::Read32(kList), 0x10000000u);
  EXPECT_THAT(Calls(), testing::Not(testing::Contains(testing::HasSubstr("GXApplyBPReg"))));
  W8(0x56);
  EXPECT_EQ(LastCall(), "GXApplyBPReg(0xAB, 0x123456)");
}

// An XF load longer than the stage whose head and end fall inside words: the words after its end decode as usual.
TEST_F(GxBridgeTest, ALongXfLoadEndingInsideAWordHandsTheRestOfTheWordToTheNextCommand) {
  // 9 + 1024 x 4 = 4105 bytes: a head word, then 1025 words, and its last byte starts the next word.
  W32(0x10040000);
  for (uint32_t i = 0; i < 1025; ++i) W32(0x00000000 + i);
  EXPECT_THAT(Calls(), IsEmpty());
  W32(0x00614100);  // the XF load's last byte, then three bytes of a BP load
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].size(), std::string("GXCallDisplayList()").size() + 2 * 4105);
  W16(0x0007);
  EXPECT_EQ(LastCall(), "GXApplyBPReg(0x41, 0x000007)");
  W32(0x61000001);
  W8(0x02);
  EXPECT_EQ(LastCall(), "GXApplyBPReg(0x00, 0x000102)");
}

// A draw with an indexed attribute arms its stream in the middle of a word: each later store feeds the stream.
TEST_F(GxBridgeTest, AStreamArmedInsideAWordTakesEachLaterStore) {
  Cp(0x50, 3u << 9);  // position: 16-bit index
  Cp(0x70, 0x1);
  W32(0x90000300);
  EXPECT_THAT(Calls(), ElementsAre("GXBegin(0x90, 0, 3)"));
  W8(0x01);
  EXPECT_EQ(Calls().size(), 2u);
  W16(0x0002);
  EXPECT_EQ(Calls().size(), 3u);
  W8(0x00);
  EXPECT_EQ(Calls().size(), 3u);
  W32(0x03610000);  // the last index's second byte, then three bytes of a BP load
  EXPECT_EQ(LastCall(), "GXEnd()");
  W16(0x0102);
  EXPECT_EQ(LastCall(), "GXApplyBPReg(0x00, 0x000102)");
}

// A layout changed by the game's GX call while a draw is staged: the draw's length is measured again.
TEST_F(GxBridgeTest, ALayoutChangeWhileADrawWaitsDecidesItsLengthAgain) {
  DirectU8Positions();
  W32(0x90000201);
  W16(0x0203);
  GX__SetVtxAttrFmt_80034230(0, 9, 0, 0, 0);  // position XY of U8: 2 bytes a vertex
  W8(0x04);
  EXPECT_EQ(LastCall(), "submit_raw_draw(0x90, 0, 01020304, 2, 4)");
  EXPECT_EQ(g_hleGxState.stagingLen, 0u);
}

namespace {
// Descriptor: position, normal, colour 0 and texture coordinate 0 direct; format 0: position XYZ F32, normal XYZ
// S16, colour RGBA8, texture coordinate ST F32 (30 bytes a vertex).
void LitTexturedLayout() {
  GxBridgeTest::Cp(0x50, (1u << 9) | (1u << 11) | (1u << 13));
  GxBridgeTest::Cp(0x60, 1u);
  GxBridgeTest::Cp(0x70, 0x1 | (4u << 1) | (3u << 10) | (1u << 13) | (5u << 14) | (1u << 21) | (4u << 22));
}

void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutFloat(std::vector<uint8_t>& out, float value) { PutBig(out, std::bit_cast<uint32_t>(value), 4); }

// A triangle strip of `count` such vertices, its vertex bytes and the calls the per-attribute road makes of them.
struct Strip {
  std::vector<uint8_t> command;
  std::vector<std::string> attributeCalls;
};

Strip MakeStrip(uint32_t count) {
  Strip strip;
  strip.command = {0x98, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
  for (uint32_t v = 0; v < count; ++v) {
    const float x = static_cast<float>(v) + 0.5f, y = -static_cast<float>(v), z = 0.25f;
    const int16_t n[3] = {static_cast<int16_t>(v), static_cast<int16_t>(-1 - static_cast<int>(v % 700)), 0x4000};
    const uint8_t rgba[4] = {static_cast<uint8_t>(v), 0x80, static_cast<uint8_t>(255 - v % 256), 0xFF};
    const float s = static_cast<float>(v) / 4.0f, t = 1.0f;
    for (const float f : {x, y, z}) PutFloat(strip.command, f);
    for (const int16_t c : n) PutBig(strip.command, static_cast<uint16_t>(c), 2);
    strip.command.insert(strip.command.end(), rgba, rgba + 4);
    PutFloat(strip.command, s);
    PutFloat(strip.command, t);
    strip.attributeCalls.push_back(fmt::format("GXPosition3f32({}, {}, {})", x, y, z));
    strip.attributeCalls.push_back(fmt::format("GXNormal3s16({}, {}, {})", n[0], n[1], n[2]));
    strip.attributeCalls.push_back(fmt::format("GXColor4u8({}, {}, {}, {})", rgba[0], rgba[1], rgba[2], rgba[3]));
    strip.attributeCalls.push_back(fmt::format("GXTexCoord2f32({}, {})", s, t));
  }
  return strip;
}

// The ways the game writes a stream: words, 32-byte bursts, stores of every width, and half-words after a one-byte
// no-op, so that stores straddle vertices at every offset. A tail shorter than the store goes byte by byte.
enum class Writes { Words, Bursts, Mixed, HalvesAfterANoOp };

void WriteAs(Writes writes, std::vector<uint8_t> bytes) {
  if (writes == Writes::HalvesAfterANoOp) bytes.insert(bytes.begin(), 0x00);
  if (writes == Writes::Mixed) {
    WriteMixed(bytes, [] {});
    return;
  }
  const size_t width = writes == Writes::Words ? 4 : (writes == Writes::Bursts ? 32 : 2);
  size_t at = 0;
  for (; at + width <= bytes.size(); at += width) {
    if (writes == Writes::Bursts) {
      GxBridge::PipeWriteBurst(bytes.data() + at, 32);
    } else {
      uint32_t value = 0;
      for (size_t k = 0; k < width; ++k) value = (value << 8) | bytes[at + k];
      Write({static_cast<uint32_t>(width), value, 0});
    }
  }
  for (; at < bytes.size(); ++at) GxBridgeTest::W8(bytes[at]);
}
}  // namespace

// Strips of 1 to 2,000 vertices however the game writes them: each reaches the layer as one raw draw of exactly its
// vertex bytes; refused, the same bytes go vertex by vertex through the attribute calls; the BP load after the strip
// decodes as usual.
TEST_F(GxBridgeTest, StripsOfAnyLengthReachTheLayerAsOneRawDrawOfTheirBytesHoweverTheyAreWritten) {
  const std::vector<uint8_t> bp = {0x61, 0x41, 0x00, 0x00, 0x07};
  for (const uint32_t count : {1u, 2u, 3u, 95u, 96u, 136u, 137u, 384u, 1000u, 2000u}) {
    const Strip strip = MakeStrip(count);
    std::vector<uint8_t> stream = strip.command;
    stream.insert(stream.end(), bp.begin(), bp.end());
    const std::string raw = fmt::format("submit_raw_draw(0x98, 0, {}, {}, {})",
                                        Hex(strip.command.data() + 3, strip.command.size() - 3), count, 30 * count);
    for (const Writes writes : {Writes::Words, Writes::Bursts, Writes::Mixed, Writes::HalvesAfterANoOp}) {
      for (const bool refused : {false, true}) {
        SCOPED_TRACE(testing::Message() << count << " vertices, writes " << static_cast<int>(writes)
                                        << (refused ? ", refused" : ""));
        GxRecorder::Log().clear();
        GxRecorder::Replies().rawDrawAccepted = !refused;
        LitTexturedLayout();
        WriteAs(writes, stream);
        std::vector<std::string> expected = {raw};
        if (refused) {
          expected.push_back(fmt::format("GXBegin(0x98, 0, {})", count));
          expected.insert(expected.end(), strip.attributeCalls.begin(), strip.attributeCalls.end());
          expected.push_back("GXEnd()");
        }
        expected.push_back("GXApplyBPReg(0x41, 0x000007)");
        EXPECT_EQ(Calls(), expected);
        EXPECT_EQ(g_hleGxState.stagingLen, 0u);
      }
    }
  }
}
