// Yaz0 decoding: literals, short and long back-references, overlapping copies and malformed streams.
#include "hle/egg/yaz0.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "support/death_test_style.h"

namespace {
// Builds small Yaz0 streams by hand and checks what the decoder makes of them, first between host
// buffers and then through the guest entry point. Stream supplies the header for every test, so a
// test spells out only flag bytes, literals and back-references. The host tests read a status from
// the result. The guest tests first copy the stream to kSource in guest memory, where success
// returns the decoded size and a malformed stream ends the process.
std::vector<uint8_t> Stream(uint32_t size, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> bytes = {'Y', 'a', 'z', '0', static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  bytes.resize(16, 0);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

struct Yaz0Case {
  const char* label;
  uint32_t size;
  std::vector<uint8_t> body;
  Yaz0::Status status;
  std::string decoded;
};

TEST(Yaz0, Vectors) {
  // A flag byte is read from its top bit: 1 is a literal, 0 a back-reference. 0xE0 gives three
  // literals, then 0x70 0x02 copies 7 + 2 = 9 bytes from 2 + 1 = 3 back, making 12. A zero top
  // nibble takes its length from a third byte: 0x02 + 0x12 = 20, plus 'z' makes 21. 0x10 0x04
  // reaches 5 back with only 3 bytes written.
  const std::vector<Yaz0Case> cases = {
      {"literals", 3, {0xE0, 'a', 'b', 'c'}, Yaz0::Status::Ok, "abc"},
      {"overlapping short copy", 12, {0xE0, 'a', 'b', 'c', 0x70, 0x02}, Yaz0::Status::Ok, "abcabcabcabc"},
      {"long copy", 21, {0x80, 'z', 0x00, 0x00, 0x02}, Yaz0::Status::Ok, std::string(21, 'z')},
      {"size 0 decodes nothing", 0, {0xFF}, Yaz0::Status::Ok, ""},
      {"back-reference before output", 8, {0xE0, 'a', 'b', 'c', 0x10, 0x04}, Yaz0::Status::BackReferenceBeforeOutput,
       ""},
      {"copy past the size", 4, {0xC0, 'a', 'b', 0x30, 0x01}, Yaz0::Status::OutputOverran, ""},
      {"stream ends early", 10, {0xE0, 'a'}, Yaz0::Status::SourceEnded, ""},
  };
  for (const Yaz0Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> out(64, 0);
    const std::vector<uint8_t> stream = Stream(c.size, c.body);
    const Yaz0::Result result = Yaz0::DecodeBuffer(stream, out);
    EXPECT_EQ(result.status, c.status);
    if (c.status == Yaz0::Status::Ok) {
      EXPECT_EQ(result.size, c.size);
      EXPECT_EQ(std::string(out.begin(), out.begin() + c.decoded.size()), c.decoded);
      // The buffer is larger than any decoded text, so this zero shows that decoding stopped at
      // the header's size.
      EXPECT_EQ(out[c.decoded.size()], 0);
    }
  }
  std::vector<uint8_t> small(4);
  EXPECT_EQ(Yaz0::DecodeBuffer(Stream(12, {0xE0, 'a', 'b', 'c', 0x70, 0x02}), small).status,
            Yaz0::Status::OutputTooSmall);
}

class Yaz0Guest : public testing::Test {
 protected:
  static constexpr uint32_t kSource = 0x80200000;
  static constexpr uint32_t kDestination = 0x80300000;
  void SetUp() override { Memory::Init(Memory::Config::WiiDefaults()); }
  static void Put(const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) Memory::Write8(kSource + static_cast<uint32_t>(i), bytes[i]);
  }
};

TEST_F(Yaz0Guest, DecodesIntoGuestMemory) {
  Put(Stream(12, {0xE0, 'a', 'b', 'c', 0x70, 0x02}));
  EXPECT_EQ(EGG_Decomp_decodeSZS_80218c2c(kSource, kDestination), 12u);
  EXPECT_EQ(Memory::Read32(kDestination + 8), 0x63616263u);  // "cabc"
  // With size 0 the 'q' must not be decoded, so the fresh destination keeps its zero.
  Put(Stream(0, {0xFF, 'q'}));
  EXPECT_EQ(EGG_Decomp_decodeSZS_80218c2c(kSource, kDestination + 0x100), 0u);
  EXPECT_EQ(Memory::Read8(kDestination + 0x100), 0);
}

TEST_F(Yaz0Guest, AMalformedStreamIsFatal) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  Put(Stream(8, {0xE0, 'a', 'b', 'c', 0x10, 0x04}));
  EXPECT_DEATH(EGG_Decomp_decodeSZS_80218c2c(kSource, kDestination),
               "decodeSZS: malformed stream from 0x80200000, back-reference before output");
  // Two literals plus a copy of 3 + 2 = 5 bytes make 7, past the 4 announced.
  Put(Stream(4, {0xC0, 'a', 'b', 0x30, 0x01}));
  EXPECT_DEATH(EGG_Decomp_decodeSZS_80218c2c(kSource, kDestination), "output overran 4 bytes");
}
}  // namespace
