// The mix worker against inline mixing: the same command list leaves the same guest RAM, staged aux uploads
// reach guest RAM at the join, and the worker stops at a console reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hle/audio/ax_state.h"
#include "hle/audio/dsp_hle.h"
#include "hle/audio/mix_worker.h"
#include "support/guest_memory_fixture.h"

namespace {
constexpr uint32_t kArea = 0x80300000;
constexpr uint32_t kAreaBytes = 0x8000;
constexpr uint32_t kList = kArea;
constexpr uint32_t kSetUp = kArea + 0x200;
constexpr uint32_t kVoiceA = kArea + 0x400;
constexpr uint32_t kVoiceB = kArea + 0x600;
constexpr uint32_t kAuxA = kArea + 0x1000;
constexpr uint32_t kAuxB = kArea + 0x1800;
constexpr uint32_t kSurround = kArea + 0x2000;
constexpr uint32_t kStereo = kArea + 0x2400;
// ADPCM and PCM16 sample data at MEM1 0x200000 and 0x210000.
constexpr uint32_t kAdpcmData = 0x80200000;
constexpr uint32_t kPcmData = 0x80210000;

class MixWorkerTest : public GuestMemoryTest {
 protected:
  void SetUp() override { AxDspHle::ShutdownMixWorker(); }
  void TearDown() override {
    AxDspHle::ShutdownMixWorker();
    AxDspHle::SetMixWorkerEnabled(true);
  }

  static void Put16(uint32_t at, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
      Memory::Write16(at, w);
      at += 2;
    }
  }
  static void PutAddress(uint32_t at, uint32_t guestAddr) { Put16(at, {uint16_t(guestAddr >> 16), uint16_t(guestAddr)}); }

  // Layout-3 block (pbLayout 3 from its microcode is not needed: detection stores it) of a running voice.
  static void PutVoice(uint32_t block, uint32_t next, uint16_t format, uint32_t current, uint32_t ratio,
                       uint32_t mixControl) {
    PutAddress(block, next);
    PutAddress(block + 4, block);
    Put16(block + 8, {0, 0});  // polyphase, table 0
    PutAddress(block + 12, mixControl);
    Put16(block + 16, {1, 0});
    for (uint32_t bus = 0; bus < 12; ++bus) Put16(block + 20 + 4 * bus, {uint16_t(0x6000 + 0x400 * bus), 1});
    Put16(block + 106, {0x7000, 0xFFFF, 1, format});  // envelope, step, looping, format
    PutAddress(block + 114, current);                  // loop address
    PutAddress(block + 118, current + 0x3F);           // end address
    PutAddress(block + 122, current);
    Put16(block + 126, {0x0800, 0xFC00, 0x0400, 0x0200});  // coefficient pairs 0 and 1
    Put16(block + 158, {0x0800, uint16_t(format == 0 ? 0x12 : 0)});  // gain, predictor and scale
    PutAddress(block + 166, ratio);
    Put16(block + 186, {1, 0, 0x6000, 0x1800});  // low-pass on, y, a, b
    Put16(block + 194, {1});                     // biquad on
    Put16(block + 204, {0x2000, 0x1000, 0x0800, 0x0400, 0xFE00});
  }

  void PutScene() {
    for (uint32_t i = 0; i < 0x100; ++i) {
      Memory::Write8(kAdpcmData + i, static_cast<uint8_t>(i * 37 + 11));
      Memory::Write16(kPcmData + 2 * i, static_cast<uint16_t>(i * 2477));
    }
    for (uint32_t i = 0; i < 3 * 96; ++i) Memory::Write32(kAuxB + 4 * i, i * 1111);
    for (uint32_t b = 0; b < 20; ++b) Put16(kSetUp + 6 * b, {0, uint16_t(b * 3), uint16_t(b)});
    PutVoice(kVoiceA, kVoiceB, 0, (kAdpcmData & 0x1FFFFFF) * 2 + 2, 0x13456, 0x7FFF001F);
    PutVoice(kVoiceB, 0, 10, (kPcmData & 0x1FFFFFF) / 2, 0xC000, 0x0000000F);
    // Layout 1 (no microcode): set up, voices, aux A uploaded and returned from the same blocks, aux B returned
    // from the game's buffers, compress, output with aux C, end.
    std::vector<uint16_t> list = {0, uint16_t(kSetUp >> 16), uint16_t(kSetUp), 4, uint16_t(kVoiceA >> 16),
                                  uint16_t(kVoiceA)};
    const auto add = [&](std::initializer_list<uint32_t> addresses) {
      for (uint32_t a : addresses) list.insert(list.end(), {uint16_t(a >> 16), uint16_t(a)});
    };
    list.insert(list.end(), {5, 0x6000});
    add({kAuxA, kAuxA});
    list.insert(list.end(), {6, 0x9000});
    add({0, kAuxB});
    list.insert(list.end(), {10, 20000, 3});
    add({kSetUp});
    list.insert(list.end(), {12, 0x7000});
    add({kSurround, kStereo});
    list.push_back(14);
    for (size_t i = 0; i < list.size(); ++i) Memory::Write16(kList + 2 * static_cast<uint32_t>(i), list[i]);
    listWords_ = static_cast<uint32_t>(list.size());
  }

  // Three frames of the scene from a fresh memory; the guest area afterwards.
  std::vector<uint8_t> MixScene(bool worker) {
    Memory::Init(Memory::Config::WiiDefaults());
    AxDspHle::Init();
    AxDspHle::SetMixWorkerEnabled(worker);
    AxDspHle::AXWii& state = AxDspHle::Instance();
    state.lastOutputVolume = 0x8000;
    state.lastAuxVolume = {0x8000, 0x8000, 0x8000};
    PutScene();
    for (int frame = 0; frame < 3; ++frame) {
      AxDspHle::SendMailToDSP(0xBABE0000 + listWords_);
      AxDspHle::SendMailToDSP(kList);
    }
    AxDspHle::JoinMixWorker();
    return Bytes(kArea, kAreaBytes);
  }

  uint32_t listWords_ = 0;
};

TEST_F(MixWorkerTest, TheWorkerLeavesTheSameGuestRamAsInlineMixing) {
  const std::vector<uint8_t> inlineMix = MixScene(false);
  testing::internal::CaptureStderr();
  const std::vector<uint8_t> workerMix = MixScene(true);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("[audio] starting the AX/DSP mix worker thread\n"), std::string::npos);
  EXPECT_EQ(errors.find("worker skipped"), std::string::npos) << errors;
  ASSERT_EQ(inlineMix.size(), workerMix.size());
  for (size_t i = 0; i < inlineMix.size(); ++i) ASSERT_EQ(inlineMix[i], workerMix[i]) << "byte " << std::hex << i;
  // The mix did something: stereo output, aux A uploads and both voices' positions.
  const auto word = [&](uint32_t guestAddr) {
    const uint32_t at = guestAddr - kArea;
    return uint32_t(workerMix[at] << 24 | workerMix[at + 1] << 16 | workerMix[at + 2] << 8 | workerMix[at + 3]);
  };
  uint32_t nonZero = 0;
  for (uint32_t i = 0; i < 96; ++i) nonZero += word(kStereo + 4 * i) != 0 ? 1 : 0;
  EXPECT_GT(nonZero, 32u);
  EXPECT_NE(word(kAuxA + 4 * 40), 0u);
  EXPECT_NE(word(kVoiceA + 122), (kAdpcmData & 0x1FFFFFF) * 2 + 2);
  EXPECT_NE(word(kVoiceB + 122), (kPcmData & 0x1FFFFFF) / 2);
}

// Nine aux A commands stage 27 blocks: the ninth's three are dropped with one line, and its returns still find
// their samples in guest RAM.
TEST_F(MixWorkerTest, TheWorkerDropsUploadsBeyondItsStagingWithOneLine) {
  MixScene(true);
  AxDspHle::Instance().lastAuxVolume = {0x8000, 0x8000, 0x8000};
  for (uint32_t b = 0; b < 20; ++b) Put16(kSetUp + 6 * b, {0, uint16_t(b == 3 ? 7 : 0), 0});
  const uint32_t upload = kArea + 0x4000;
  for (uint32_t i = 0; i < 3 * 96; ++i) Memory::Write32(upload + 8 * 1152 + 4 * i, 0xEEEEEEEE);
  std::vector<uint16_t> list = {0, uint16_t(kSetUp >> 16), uint16_t(kSetUp)};
  for (uint32_t c = 0; c < 9; ++c) {
    const uint32_t at = upload + c * 1152;
    list.insert(list.end(), {5, 0x8000, uint16_t(at >> 16), uint16_t(at), uint16_t(at >> 16), uint16_t(at)});
  }
  list.push_back(14);
  for (size_t i = 0; i < list.size(); ++i) Memory::Write16(kList + 2 * static_cast<uint32_t>(i), list[i]);
  testing::internal::CaptureStderr();
  AxDspHle::SendMailToDSP(0xBABE0000 + static_cast<uint32_t>(list.size()));
  AxDspHle::SendMailToDSP(kList);
  AxDspHle::JoinMixWorker();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.find("[audio] aux-out shadow overflow; dropped an aux upload\n"),
            errors.rfind("[audio] aux-out shadow overflow; dropped an aux upload\n"));
  EXPECT_NE(errors.find("aux-out shadow overflow"), std::string::npos);
  EXPECT_EQ(Memory::Read32(upload + 7 * 1152 + 4 * 95), 7u);
  EXPECT_EQ(Memory::Read32(upload + 8 * 1152), 0xEEEEEEEEu);
  // main left: eight returns of 7, then the ninth's return of what guest RAM holds there.
  EXPECT_EQ(AxDspHle::Instance().buffers.bus[0][0], static_cast<int32_t>(8 * 7 + 0xEEEEEEEE));
}

// Mend: on the worker a block reaching past 4 GiB is skipped and reported, never wrapped into low MEM1.
TEST_F(MixWorkerTest, TheWorkerSkipsABlockThatWouldWrapPastFourGiB) {
  MixScene(true);
  Memory::Write32(0x80000180, 0xCAFEF00D);
  const std::vector<uint16_t> list = {0, uint16_t(kSetUp >> 16), uint16_t(kSetUp), 5, 0x8000, 0xFFFF, 0xFE80, 0, 0, 14};
  for (size_t i = 0; i < list.size(); ++i) Memory::Write16(kList + 2 * static_cast<uint32_t>(i), list[i]);
  AxDspHle::SendMailToDSP(0xBABE0000 + static_cast<uint32_t>(list.size()));
  AxDspHle::SendMailToDSP(kList);
  AxDspHle::JoinMixWorker();
  EXPECT_EQ(Memory::Read32(0x80000180), 0xCAFEF00Du);
}

TEST_F(MixWorkerTest, WithTheSwitchOffNoThreadStarts) {
  testing::internal::CaptureStderr();
  MixScene(false);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("starting the AX/DSP mix worker"), std::string::npos);
  EXPECT_FALSE(AxDspHle::Instance().worker.joinable());
}

TEST_F(MixWorkerTest, AShutdownFinishesTheJobAndALaterListStartsAgain) {
  MixScene(true);
  EXPECT_TRUE(AxDspHle::Instance().worker.joinable());
  AxDspHle::SendMailToDSP(0xBABE0000 + listWords_);
  AxDspHle::SendMailToDSP(kList);
  AxDspHle::ShutdownMixWorker();
  EXPECT_FALSE(AxDspHle::Instance().worker.joinable());
  EXPECT_EQ(AxDspHle::Instance().busy, false);
  EXPECT_EQ(AxDspHle::Instance().jobReady, false);
  AxDspHle::SendMailToDSP(0xBABE0000 + listWords_);
  AxDspHle::SendMailToDSP(kList);
  EXPECT_TRUE(AxDspHle::Instance().worker.joinable());
}
}  // namespace
