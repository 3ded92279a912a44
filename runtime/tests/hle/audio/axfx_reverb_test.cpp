// The native AXFX standard reverb against a float model of the effect written here: outputs, delay lines, positions
// and low-pass states bit for bit; the busy word, the frames it hands to the translated callback untouched, the
// output conversion and its registration.
#include "hle/audio/axfx_reverb.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "hle/audio/axfx_reverb_dsp.h"
#include "memory/memory.h"
#include "support/guest_memory_fixture.h"

namespace {
// Checks the native reverb by running the same frames twice: once on guest memory and once on a
// host-side model in plain float arithmetic. RandomEffect draws the starting state, Install copies
// it into guest memory, Run calls the native through r3 and r4, ModelFrame advances the host copy,
// and ExpectGuestMatches compares the two. Install has to come before ModelFrame, which overwrites
// the model's input with its output. Frames the native declines land in a stub that counts the
// call and keeps r4, while Snapshot shows that nothing was written on the way there.
int g_translatedCalls = 0;
uint32_t g_translatedState = 0;
}  // namespace

// The game's translated callback, as the fallback sees it.
void func_800691B0(CpuContext* ctx) {
  // The stub does no audio work, so a frame that reaches it leaves guest memory exactly as the
  // native handed it over.
  ++g_translatedCalls;
  g_translatedState = ctx->r[4];
}

namespace {
constexpr uint32_t kLineCount = 6;
constexpr uint32_t kEarly = 0, kPre = 1, kComb0 = 2, kComb1 = 3, kAllPass0 = 4, kAllPass1 = 5;

// Record offsets of each line: channel buffer addresses, position, length.
struct LineOffsets {
  uint32_t buffers[3];
  uint32_t position;
  uint32_t length;
};
// Both combs and both all-passes interleave their buffer addresses by channel: comb 0 and comb 1
// sit at 52 and 56 for channel 0, then at 60 and 64 for channel 1. The pre-delay and early lines
// keep their three addresses side by side.
constexpr LineOffsets kLineOffsets[kLineCount] = {
    {{0, 4, 8}, 12, 16},    {{28, 32, 36}, 40, 44},     {{52, 60, 68}, 76, 84},
    {{56, 64, 72}, 80, 88}, {{108, 116, 124}, 132, 140}, {{112, 120, 128}, 136, 144},
};

constexpr uint32_t kState = 0x80200000;
constexpr uint32_t kList = 0x80201000;
constexpr uint32_t kBusInList = 0x80201100;
constexpr uint32_t kBusOutList = 0x80201200;
constexpr uint32_t kAux = 0x80202000;
constexpr uint32_t kBusIn = 0x80203000;
constexpr uint32_t kBusOut = 0x80204000;
constexpr uint32_t kLines = 0x80210000;

// Gives every channel of a line its own 0x400 bytes, room for 256 floats. A test that lengthens a
// line has to stay within that, or it runs into the next channel's buffer.
uint32_t LineBuffer(uint32_t line, uint32_t c) { return kLines + (line * 3 + c) * 0x400; }

using Channel = std::array<int32_t, 96>;

// Everything the effect reads and writes, on the host.
struct Effect {
  // All lengths are below the 96 samples of a frame, so each line wraps within one frame and reads
  // back values written earlier in that same frame.
  std::array<uint32_t, kLineCount> lengths{17, 9, 31, 37, 5, 7};
  // Each position must be below its line's length. The pre-delay (8 of 9), comb 0 (30 of 31) and
  // all-pass 0 (4 of 5) start on their last slot, so they wrap right after the first sample.
  std::array<uint32_t, kLineCount> positions{3, 8, 30, 0, 4, 2};
  std::array<std::array<std::vector<float>, 3>, kLineCount> lines;
  float earlyCoefficient = 0.41f;
  float comb0Coefficient = 0.73f;
  float comb1Coefficient = 0.69f;
  float allPassCoefficient = 0.6f;
  float lowPass[3] = {0.25f, -1300.5f, 7.0f};
  float lowPassCoefficient = 0.37f;
  float earlyGain = 0.83f;
  float reverbGain = 0.57f;
  float outputGain = 0.9f;
  float sendGain = 0.33f;
  float g1 = 0.95f;
  float g2 = 0.7071f;
  bool busIn = true;
  bool busOut = true;
  std::array<Channel, 3> input{};
  std::array<Channel, 3> busInSamples{};
  std::array<Channel, 3> busOutSamples{};

  // A length of zero is the switch for the pre-delay; there is no separate flag.
  bool preDelay() const { return lengths[kPre] != 0; }
};

// A fixed seed makes a run repeatable, but the sequence carries on from test to test, so a test's
// values depend on which tests ran before it in the same process.
uint32_t g_seed = 12345;
uint32_t NextRandom() {
  g_seed = g_seed * 1103515245u + 12345u;
  return g_seed;
}
// The top 24 bits fit a float exactly, giving a value from 0 up to but not including 1, which is
// then centred on zero. A scale of 2.0e6 yields -1,000,000 up to just under 1,000,000.
float RandomFloat(float scale) { return (static_cast<float>(NextRandom() >> 8) / 16777216.0f - 0.5f) * scale; }

void FillInput(Effect& effect) {
  for (auto* channels : {&effect.input, &effect.busInSamples}) {
    for (Channel& channel : *channels) {
      for (int32_t& sample : channel) {
        // Mostly mix-sized samples, now and then one near the 32-bit limits.
        const uint32_t r = NextRandom();
        // The generator's low four bits run through all 16 values in turn, so one draw in 16 keeps
        // its full 32-bit range. The others are shifted down to -524288 to 524287.
        sample = (r & 15) == 0 ? static_cast<int32_t>(r) : static_cast<int32_t>(r) >> 12;
      }
    }
  }
}

Effect RandomEffect() {
  Effect effect;
  for (uint32_t i = 0; i < kLineCount; ++i) {
    for (auto& channel : effect.lines[i]) {
      channel.resize(effect.lengths[i]);
      for (float& value : channel) value = RandomFloat(2.0e6f);
    }
  }
  FillInput(effect);
  return effect;
}

// Compares in double because 2147483647 has no exact float. NaN fails both comparisons and ends at
// the minimum, as does -2147483648 itself, so the cast sees in-range values only.
int32_t ModelConvert(float product) {
  const double wide = product;
  if (wide >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (wide > -2147483648.0) return static_cast<int32_t>(std::trunc(wide));
  return std::numeric_limits<int32_t>::min();
}

// One frame of the effect as its rules state it; fmaf is a * b + c rounded once.
void ModelFrame(Effect& m) {
  // These products are rounded to float once, ahead of the loop. Folding them into the per-sample
  // expressions would round at other places and break the bit-for-bit match.
  const float ke = m.earlyGain * m.g2;
  const float kr = m.reverbGain * m.g2;
  const float kl = m.g1 - m.lowPassCoefficient;
  // The three channels of a line share one position, so it may move only after all three have been
  // processed.
  auto at = [&](uint32_t line, uint32_t c) -> float& { return m.lines[line][c][m.positions[line]]; };
  for (uint32_t j = 0; j < 96; ++j) {
    for (uint32_t c = 0; c < 3; ++c) {
      int32_t x = m.input[c][j];
      // Adds as unsigned because signed overflow is undefined in C++, while the effect's sum is
      // meant to wrap.
      if (m.busIn) x = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(m.busInSamples[c][j]));
      float X = static_cast<float>(x);
      const float E = at(kEarly, c);
      // The slot is read before it is overwritten, so E is the value stored one full line length
      // ago. The early line takes the input ahead of the pre-delay, so its echoes are not held
      // back by it.
      at(kEarly, c) = fmaf(m.earlyCoefficient, E, X);
      if (m.preDelay()) {
        const float D = at(kPre, c);
        at(kPre, c) = X;
        // From here on the combs see the sample from one pre-delay length ago instead of the
        // current one.
        X = D;
      }
      const float e = E * ke;
      const float C0 = at(kComb0, c);
      at(kComb0, c) = fmaf(m.comb0Coefficient, C0, X);
      const float C1 = at(kComb1, c);
      // Sums the values read from the combs, not the ones just stored, so an input reaches the
      // all-passes only after a full comb length.
      const float s = C1 + C0;
      at(kComb1, c) = fmaf(C1, m.comb1Coefficient, X);
      const float A0 = at(kAllPass0, c);
      const float q0 = fmaf(A0, m.allPassCoefficient, s);
      at(kAllPass0, c) = q0;
      // All-pass step: the line stores q0 = s + k * A0 and passes on A0 - k * q0. The fused form
      // rounds once, where a separate multiply and add would round twice and could differ in the
      // last bit.
      float y = fmaf(-q0, m.allPassCoefficient, A0);
      y = y * kl;
      // One-pole low-pass with a state per channel that carries over between frames. With the
      // default values the new sample is weighted by 0.95 - 0.37 = 0.58 and the old state by 0.37.
      const float L = fmaf(m.lowPass[c], m.lowPassCoefficient, y);
      m.lowPass[c] = L;
      const float A1 = at(kAllPass1, c);
      const float q1 = fmaf(A1, m.allPassCoefficient, L);
      at(kAllPass1, c) = q1;
      // This all-pass output has its sign reversed, k * q1 - A1. The negated t in the next step
      // turns it back, so the result is the early part plus the reverb part.
      const float t = fmaf(q1, m.allPassCoefficient, -A1);
      const float out = fmaf(-t, kr, e);
      // The output replaces the input in place, as in the guest's aux buffers, so a further frame
      // needs fresh input first. The send is scaled from the same unconverted value and does not
      // depend on the output gain.
      m.input[c][j] = ModelConvert(out * m.outputGain);
      if (m.busOut) m.busOutSamples[c][j] = ModelConvert(out * m.sendGain);
    }
    for (uint32_t line = 0; line < kLineCount; ++line) {
      // Without a pre-delay the length is 0 and the modulo below would divide by zero.
      if (line == kPre && !m.preDelay()) continue;
      m.positions[line] = (m.positions[line] + 1) % m.lengths[line];
    }
  }
}

// Comparing bit patterns tells -0.0 from 0.0 and lets equal NaNs match, which comparing floats
// would not.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }
float Float(uint32_t bits) { return std::bit_cast<float>(bits); }

class AxfxReverbTest : public GuestMemoryTest {
 protected:
  // The counters are globals that outlive a test, so they are cleared here to keep one test's
  // fallbacks out of the next.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    g_translatedCalls = 0;
    g_translatedState = 0;
  }

  void WriteSamples(uint32_t guestAddr, const Channel& samples) {
    for (uint32_t j = 0; j < 96; ++j) Memory::Write32(guestAddr + 4 * j, static_cast<uint32_t>(samples[j]));
  }
  Channel ReadSamples(uint32_t guestAddr) {
    Channel samples{};
    for (uint32_t j = 0; j < 96; ++j) samples[j] = static_cast<int32_t>(Memory::Read32(guestAddr + 4 * j));
    return samples;
  }

  void WriteInput(const Effect& e) {
    for (uint32_t c = 0; c < 3; ++c) {
      WriteSamples(kAux + 384 * c, e.input[c]);
      WriteSamples(kBusIn + 384 * c, e.busInSamples[c]);
    }
  }

  // Writes the whole record, so changes to the model must be made before this call and deliberate
  // damage to single record words after it.
  void Install(const Effect& e) {
    for (uint32_t c = 0; c < 3; ++c) {
      Memory::Write32(kList + 4 * c, kAux + 384 * c);
      Memory::Write32(kBusInList + 4 * c, kBusIn + 384 * c);
      Memory::Write32(kBusOutList + 4 * c, kBusOut + 384 * c);
    }
    WriteInput(e);
    for (uint32_t line = 0; line < kLineCount; ++line) {
      const LineOffsets& o = kLineOffsets[line];
      Memory::Write32(kState + o.position, e.positions[line]);
      Memory::Write32(kState + o.length, e.lengths[line]);
      for (uint32_t c = 0; c < 3; ++c) {
        // A line of length zero gets null buffers, so a native that used them anyway would not
        // find valid memory there.
        Memory::Write32(kState + o.buffers[c], e.lengths[line] != 0 ? LineBuffer(line, c) : 0);
        for (uint32_t i = 0; i < e.lengths[line]; ++i) {
          Memory::Write32(LineBuffer(line, c) + 4 * i, Bits(e.lines[line][c][i]));
        }
      }
    }
    const std::pair<uint32_t, float> floats[] = {
        {24, e.earlyCoefficient}, {100, e.comb0Coefficient}, {104, e.comb1Coefficient},
        {156, e.allPassCoefficient}, {160, e.lowPass[0]},     {164, e.lowPass[1]},
        {168, e.lowPass[2]},       {172, e.lowPassCoefficient}, {208, e.earlyGain},
        {212, e.reverbGain},       {224, e.outputGain},        {228, e.sendGain},
    };
    for (const auto& [offset, value] : floats) Memory::Write32(kState + offset, Bits(value));
    // Clears the busy word; otherwise the frame could be skipped.
    Memory::Write32(kState + 176, 0);
    // A null list address turns the bus off, and the same holds for bus-out in the next word.
    Memory::Write32(kState + 216, e.busIn ? kBusInList : 0);
    Memory::Write32(kState + 220, e.busOut ? kBusOutList : 0);
    // These two constants are read from fixed guest addresses outside the record, so Snapshot does
    // not cover them.
    Memory::Write32(0x806F7038, Bits(e.g1));
    Memory::Write32(0x806F703C, Bits(e.g2));
  }

  void Run(uint32_t buffers = kList, uint32_t state = kState) {
    ctx_.r[3] = buffers;
    ctx_.r[4] = state;
    AXFXReverbStdExpCallback_800691b0(&ctx_);
  }

  // The guest's picture after a frame against the model's.
  void ExpectGuestMatches(const Effect& m) {
    for (uint32_t c = 0; c < 3; ++c) {
      EXPECT_EQ(ReadSamples(kAux + 384 * c), m.input[c]) << "output channel " << c;
      if (m.busOut) {
        EXPECT_EQ(ReadSamples(kBusOut + 384 * c), m.busOutSamples[c]) << "send channel " << c;
      }
      EXPECT_EQ(Memory::Read32(kState + 160 + 4 * c), Bits(m.lowPass[c])) << "low-pass state " << c;
    }
    for (uint32_t line = 0; line < kLineCount; ++line) {
      if (line == kPre && !m.preDelay()) continue;
      EXPECT_EQ(Memory::Read32(kState + kLineOffsets[line].position), m.positions[line]) << "line " << line;
      for (uint32_t c = 0; c < 3; ++c) {
        for (uint32_t i = 0; i < m.lengths[line]; ++i) {
          // Stops at the first wrong sample instead of reporting a whole line. It leaves only this
          // helper, so the calling test continues.
          ASSERT_EQ(Memory::Read32(LineBuffer(line, c) + 4 * i), Bits(m.lines[line][c][i]))
              << "line " << line << " channel " << c << " sample " << i;
        }
      }
    }
    EXPECT_EQ(g_translatedCalls, 0);
  }

  // Every byte the effect may touch: the record, the lists, the sample buffers and the delay lines.
  std::vector<uint8_t> Snapshot() {
    // 0x1300 bytes from the record reach past the three address lists at 0x1000, 0x1100 and
    // 0x1200.
    std::vector<uint8_t> bytes = Bytes(kState, 0x1300);
    for (uint32_t from : {kAux, kBusIn, kBusOut}) {
      const std::vector<uint8_t> more = Bytes(from, 3 * 384);
      bytes.insert(bytes.end(), more.begin(), more.end());
    }
    const std::vector<uint8_t> lines = Bytes(kLines, kLineCount * 3 * 0x400);
    bytes.insert(bytes.end(), lines.begin(), lines.end());
    return bytes;
  }
};

TEST_F(AxfxReverbTest, FramesMatchTheModelWithBusInAndBusOut) {
  Effect model = RandomEffect();
  Install(model);
  for (int frame = 0; frame < 4; ++frame) {
    if (frame > 0) {
      FillInput(model);
      // Refreshes only the samples. Lines, positions and low-pass states stay as the native left
      // them, so an error in its write-back shows in the following frames.
      WriteInput(model);
    }
    Run();
    ModelFrame(model);
    ExpectGuestMatches(model);
  }
}

TEST_F(AxfxReverbTest, WithoutPreDelayItsLineIsNeitherNeededNorTouched) {
  Effect model = RandomEffect();
  model.lengths[kPre] = 0;
  model.busIn = false;
  model.busOut = false;
  Install(model);
  // A position far beyond any line length: the frame must still be handled natively, with this
  // word neither checked nor replaced.
  Memory::Write32(kState + 40, 0xDEAD);
  const std::vector<uint8_t> preBuffers = Bytes(LineBuffer(kPre, 0), 3 * 0x400);
  Run();
  ModelFrame(model);
  ExpectGuestMatches(model);
  EXPECT_EQ(Memory::Read32(kState + 40), 0xDEADu) << "the pre-delay position is not written back";
  EXPECT_EQ(Bytes(LineBuffer(kPre, 0), 3 * 0x400), preBuffers);
  EXPECT_EQ(Bytes(kBusOut, 3 * 384), std::vector<uint8_t>(3 * 384, 0));
}

TEST_F(AxfxReverbTest, OutputGainZeroAndSendGainOneMoveTheWholeEffectToBusOut) {
  Effect model = RandomEffect();
  model.outputGain = 0.0f;
  model.sendGain = 1.0f;
  Install(model);
  Run();
  ModelFrame(model);
  ExpectGuestMatches(model);
  // A gain of 0 makes every finite product a zero, which converts to 0, so the aux channels must
  // come out silent.
  for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(ReadSamples(kAux + 384 * c), Channel{});
  EXPECT_NE(ReadSamples(kBusOut), Channel{});
}

TEST_F(AxfxReverbTest, BusInAddsWithThirtyTwoBitWrap) {
  Effect model = RandomEffect();
  // An early line longer than the frame, zero on the left: each of its slots is written once, with the input itself,
  // since fma(k, 0, X) = X.
  model.lengths[kEarly] = 100;
  for (auto& channel : model.lines[kEarly]) channel.assign(100, 0.0f);
  model.input[0][0] = std::numeric_limits<int32_t>::max();
  model.busInSamples[0][0] = 1;
  Install(model);
  Run();
  // The early position starts at 3, so the first sample lands in slot 3, and 96 samples end at
  // slot 98 without wrapping over it. 2147483647 + 1 wraps to -2147483648; a saturating sum would
  // have stored +2147483648.0.
  EXPECT_EQ(Float(Memory::Read32(LineBuffer(kEarly, 0) + 4 * 3)), -2147483648.0f);
  ModelFrame(model);
  ExpectGuestMatches(model);
}

TEST_F(AxfxReverbTest, BusyWordSkipsTheFrameAndClearsItsBitOne) {
  // Only the bit of value 2 is cleared: 3 becomes 1, and 0x80000006 becomes 0x80000004.
  for (const auto& [busy, after] : {std::pair<uint32_t, uint32_t>{3, 1}, {2, 0}, {0x80000006, 0x80000004}}) {
    const Effect model = RandomEffect();
    Install(model);
    Memory::Write32(kState + 176, busy);
    std::vector<uint8_t> before = Snapshot();
    Run();
    EXPECT_EQ(Memory::Read32(kState + 176), after) << busy;
    // Puts the busy word back so that the snapshots can be compared whole, leaving it as the one
    // permitted change.
    Memory::Write32(kState + 176, busy);
    EXPECT_EQ(Snapshot(), before) << busy;
    EXPECT_EQ(g_translatedCalls, 0);
  }
}

TEST_F(AxfxReverbTest, ANullContextDoesNothing) {
  Install(RandomEffect());
  const std::vector<uint8_t> before = Snapshot();
  AXFXReverbStdExpCallback_800691b0(nullptr);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(g_translatedCalls, 0);
}

struct UnhandledCase {
  const char* what;
  uint32_t buffers;
  uint32_t state;
  uint32_t offset;  // record word changed before the call, or 0 for none
  uint32_t value;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const UnhandledCase& c, std::ostream* os) { *os << c.what; }

class AxfxReverbUnhandledTest : public AxfxReverbTest, public testing::WithParamInterface<UnhandledCase> {};

TEST_P(AxfxReverbUnhandledTest, GoesWholeToTheTranslatedCallbackWithNothingWritten) {
  const UnhandledCase& c = GetParam();
  Install(RandomEffect());
  if (c.offset != 0) Memory::Write32(kState + c.offset, c.value);
  // A busy word at guest 0xB0, where a null record's busy word would lie.
  Memory::Write32(0x800000B0, 3);
  const std::vector<uint8_t> before = Snapshot();
  Run(c.buffers, c.state);
  EXPECT_EQ(g_translatedCalls, 1);
  EXPECT_EQ(g_translatedState, c.state);
  EXPECT_EQ(Snapshot(), before);
  // Had the busy check run on a null record, it would have cleared bit 1 here and left 1.
  EXPECT_EQ(Memory::Read32(0x800000B0), 3u);
}

// Each case spoils one thing at its edge. Comb 0 has length 31, so position 31 is the first
// invalid one. The all-pass buffer at 0x817FFFF0 needs 7 * 4 = 28 bytes with 16 left in MEM1. An
// early length of 0x40000000 is 2^32 bytes, which wraps to 0 in 32-bit arithmetic. The shifted
// bus-out list still names two good channels, and its third entry is the word behind the list.
INSTANTIATE_TEST_SUITE_P(
    Frames, AxfxReverbUnhandledTest,
    testing::Values(
        UnhandledCase{"null buffer list", 0, kState, 0, 0},
        UnhandledCase{"null record", kList, 0, 0, 0},
        UnhandledCase{"record outside guest memory", kList, 0x70000000, 0, 0},
        UnhandledCase{"record running past the end of MEM1", kList, 0x817FFF80, 0, 0},
        UnhandledCase{"buffer list outside guest memory", 0x70000000, kState, 0, 0},
        UnhandledCase{"comb position equal to its length", kList, kState, 76, 31},
        UnhandledCase{"all-pass position beyond its length", kList, kState, 136, 0xFFFFFFFF},
        UnhandledCase{"zero delay-line buffer", kList, kState, 64, 0},
        UnhandledCase{"delay line running past the end of MEM1", kList, kState, 112, 0x817FFFF0},
        UnhandledCase{"early line longer than guest memory", kList, kState, 16, 0x40000000},
        UnhandledCase{"bus-in list outside guest memory", kList, kState, 216, 0x70000000},
        UnhandledCase{"bus-out list naming address 0", kList, kState, 220, kBusOutList + 4},
        UnhandledCase{"pre-delay position at its length", kList, kState, 40, 9}));

TEST_F(AxfxReverbTest, AnUnmappedBufferFallsBackWithoutAReportEachFrame) {
  Install(RandomEffect());
  Memory::Write32(kState + 52, 0x70000000);
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) Run();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // One call per frame: the fallback is decided anew each time, not once for good.
  EXPECT_EQ(g_translatedCalls, 3);
}

TEST_F(AxfxReverbTest, AZeroAuxBufferAddressGoesToTheTranslatedCallback) {
  Install(RandomEffect());
  // Spoils the last of the three channels, so a native that wrote the first two before checking it
  // would change the snapshot.
  Memory::Write32(kList + 8, 0);
  const std::vector<uint8_t> before = Snapshot();
  Run();
  EXPECT_EQ(g_translatedCalls, 1);
  EXPECT_EQ(Snapshot(), before);
}

// 2147483520 is the largest float below 2^31 and must pass unchanged, while the next float up,
// 2^31, saturates. -1.9 gives -1, where rounding down would give -2.
TEST(AxfxReverbConvertTest, ProductsSaturateOrTruncateTowardZero) {
  const std::pair<float, int32_t> cases[] = {
      {3.0e9f, 0x7FFFFFFF},
      {-3.0e9f, std::numeric_limits<int32_t>::min()},
      {2147483648.0f, 0x7FFFFFFF},
      {-2147483648.0f, std::numeric_limits<int32_t>::min()},
      {1.9f, 1},
      {-1.9f, -1},
      {2147483520.0f, 2147483520},
      {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<float>::infinity(), 0x7FFFFFFF},
  };
  for (const auto& [product, stored] : cases) EXPECT_EQ(AxfxReverb::ConvertReverbSample(product), stored) << product;
}
}  // namespace
