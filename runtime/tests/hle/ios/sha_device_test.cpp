// The hashing device: digests, the context picture, restarts and refusals.
#include "hle/ios/sha_device.h"

#include <gtest/gtest.h>

#include <vector>

#include "hle/ios/ios_fixture.h"

namespace {
using namespace ios_test;

// Checks the SHA-1 device against known digests. Command 0 starts a hash, 1 continues it and 2
// finishes and restarts it; each call also writes a 28-byte picture of the context and a 20-byte
// digest to guest memory. Every test opens its own descriptor in SetUp, and Command sends data
// through it as one input and two outputs.
constexpr uint32_t kContext = kOut;
constexpr uint32_t kDigest = kOut2;

std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> bytes;
  // Takes two hex digits at a time; a single digit left at the end is ignored.
  for (const char* p = text; p[0] && p[1]; p += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  return bytes;
}

class ShaDevice : public IosTest {
 protected:
  void SetUp() override {
    IosTest::SetUp();
    fd_ = OpenPath("/dev/sha", 0);
  }
  void TearDown() override { NAND_IOS_Close_HLE(fd_); }

  int32_t Command(uint32_t command, const std::string& data, uint32_t digestLength = 20) {
    PutBytes(kIn, data);
    // Empty data is sent as address 0 with length 0, which the device must accept.
    return Ioctlv(fd_, command, 1, 2, {{data.empty() ? 0 : kIn, static_cast<uint32_t>(data.size())},
                                       {kContext, 28},
                                       {kDigest, digestLength}});
  }
  std::vector<uint32_t> ContextWords() {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 7; ++i) words.push_back(Memory::Read32(kContext + 4 * i));
    return words;
  }

  int32_t fd_ = 0;
};

TEST_F(ShaDevice, StartContinueAndFinishHashEverythingSinceTheRestart) {
  ASSERT_EQ(Command(0, "abc"), 0);
  EXPECT_EQ(Read(kDigest, 20), Hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
  // Three bytes do not fill a 64-byte block, so the first five words are still SHA-1's initial
  // values. The last word counts bits: 3 * 8 = 24.
  EXPECT_EQ(ContextWords(), (std::vector<uint32_t>{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0, 0, 24}));
  ASSERT_EQ(Command(1, "defgh"), 0);
  // The digest of "abcdefgh", so the second call added to the first one's data.
  const std::vector<uint8_t> eight = Hex("425af12a0743502b322e93a015bcf868e324d56a");
  EXPECT_EQ(Read(kDigest, 20), eight);
  EXPECT_EQ(ContextWords()[6], 64u);
  ASSERT_EQ(Command(2, ""), 0);
  EXPECT_EQ(Read(kDigest, 20), eight);
  ASSERT_EQ(Command(1, ""), 0);  // command 2 restarted the context
  // SHA-1 of no data at all.
  EXPECT_EQ(Read(kDigest, 20), Hex("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
  EXPECT_EQ(ContextWords()[6], 0u);
}

TEST_F(ShaDevice, ContextsHashIndependently) {
  const int32_t other = OpenPath("/dev/sha", 0);
  ASSERT_EQ(Command(0, "abc"), 0);
  PutBytes(kIn, "xyz");
  // This overwrites the picture at kContext, yet fd_ still finishes with the digest of "abc": the
  // running state belongs to the descriptor and is not read back from guest memory.
  ASSERT_EQ(Ioctlv(other, 0, 1, 2, {{kIn, 3}, {kContext, 28}, {kDigest, 20}}), 0);
  ASSERT_EQ(Command(2, ""), 0);
  EXPECT_EQ(Read(kDigest, 20), Hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
  NAND_IOS_Close_HLE(other);
}

TEST_F(ShaDevice, RefusalsLeaveTheStateAlone) {
  ASSERT_EQ(Command(0, "abc"), 0);
  // A digest buffer of 19 bytes is one short, and the refusal must come before "more" is added to
  // the hash.
  EXPECT_EQ(Command(1, "more", 19), -101);
  EXPECT_EQ(Command(5, "more"), -101);
  EXPECT_EQ(Ioctlv(fd_, 5, 1, 2, {{kIn, 1}, {0, 28}, {kDigest, 20}}), -101);
  // Two inputs and one output is the wrong shape, although the total of three entries is right.
  EXPECT_EQ(Ioctlv(fd_, 1, 2, 1, {{kIn, 1}, {kIn, 1}, {kDigest, 20}}), -101);
  EXPECT_EQ(NAND_IOS_Ioctl_HLE(fd_, 0, 0, 0, 0, 0), -101);
  // Finishing now gives the digest of "abc" alone, which shows that none of the refused calls
  // changed the state.
  ASSERT_EQ(Command(2, ""), 0);
  EXPECT_EQ(Read(kDigest, 20), Hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

TEST_F(ShaDevice, AClosedContextNoLongerHashes) {
  const int32_t other = OpenPath("/dev/sha", 0);
  ASSERT_EQ(NAND_IOS_Close_HLE(other), 0);
  Fill(kDigest, 20, 0xAA);
  // The call answers 0 even on a closed number, so the untouched 0xAA bytes are the evidence that
  // nothing was hashed.
  EXPECT_EQ(Ioctlv(other, 0, 1, 2, {{0, 0}, {kContext, 28}, {kDigest, 20}}), 0);
  EXPECT_EQ(Read(kDigest, 20), std::vector<uint8_t>(20, 0xAA));
}
}  // namespace
