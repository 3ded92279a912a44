// The motion batch and solver report formats: hand-built golden bytes, round trips, every refusal in order.
#include "hle/netplay/motion_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/motion_batches.h"

namespace {
using namespace Quenbrisk::Netplay;
using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Catches only std::invalid_argument, the type expected for a refusal by either codec; another
// exception escapes and fails the test.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "no error";
}

std::string DecodeBatchMessage(const Bytes& bytes) {
  return MessageOf([&] { DecodeMotionBatch(bytes); });
}

std::string DecodeReportMessage(const Bytes& bytes) {
  return MessageOf([&] { DecodeMotionPlusReport(bytes); });
}

// Stores the most significant byte first by shifting, so the result does not depend on the host's
// byte order: i = 0 takes bits 56 to 63. It overwrites in place, so bytes must already reach
// offset + 8.
void PutDouble(Bytes& bytes, size_t offset, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  for (size_t i = 0; i < 8; ++i) bytes[offset + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
}

// A valid encoding changed into one fault, and the message its decoder must give.
struct ByteCase {
  const char* name;
  Bytes bytes;
  const char* message;
};

// bytes is a copy, so one valid encoding can serve many cases. The change is applied at once and
// not kept, so a lambda may capture the caller's locals by reference.
void AddCase(std::vector<ByteCase>& cases, const char* name, Bytes bytes, const std::function<void(Bytes&)>& change,
             const char* message) {
  change(bytes);
  cases.push_back({name, std::move(bytes), message});
}

// The header takes 24 bytes and a sample begins with four bytes of its own, so value i of the
// first sample lies at 28 + 8 * i.
constexpr size_t kFirstDurationOffset = kBatchHeaderBytes + 4 + 8 * kDurationIndex;
// A sample is 4 + 22 * 8 + 1 = 181 bytes, so the flag at 180 is its last byte; in the packet the
// first one lies at 204.
constexpr size_t kFirstPointerValidOffset = kBatchHeaderBytes + 180;

TEST(MotionBatchCodec, EncodesTheNeutralSampleToTheHandBuiltBytes) {
  MotionBatch batch;
  batch.sequence = 0x0102030405060708;
  batch.displayFrame = 0x1122334455667788;
  batch.channel = 1;
  batch.motionPlusMode = 5;
  batch.reset = 1;
  batch.samples.push_back(NeutralMotionSample());
  const std::string zero(16, '0');
  const std::string one = "3ff0000000000000";
  // The four single bytes are channel, mode, reset and sample count. The sample follows as four
  // zero bytes, 22 doubles and the pointer flag. 3f747ae147ae147b is 0.005, the only one of these
  // doubles that the duration check would accept. The distinct digits in the sequence and display
  // frame would expose a wrong byte order or swapped fields.
  const std::string expected = "00000001" "0102030405060708" "1122334455667788" "01" "05" "01" "01"
                               "00000000" + one + zero + zero + zero + one + zero + zero + zero + one +
                               zero + zero + zero + zero + zero + zero + zero + "bff0000000000000" + zero +
                               "3f747ae147ae147b" + zero + zero + zero + "00";
  const Bytes encoded = EncodeMotionBatch(batch);
  EXPECT_EQ(encoded.size(), 205u);
  EXPECT_EQ(encoded, FromHex(expected));
  EXPECT_EQ(DecodeMotionBatch(encoded), batch);
}

TEST(MotionBatchCodec, RoundTripsFromOneTo128Samples) {
  // Both ends of the allowed range and their neighbours. 128 samples make 24 + 181 * 128 = 23192
  // bytes, the largest packet.
  for (size_t count : {size_t(1), size_t(2), size_t(127), size_t(128)}) {
    const MotionBatch batch = test_support::MakeBatch(3, 4, 0, count);
    const Bytes encoded = EncodeMotionBatch(batch);
    EXPECT_EQ(encoded.size(), 24 + 181 * count);
    EXPECT_EQ(DecodeMotionBatch(encoded), batch);
    EXPECT_EQ(EncodeMotionBatch(DecodeMotionBatch(encoded)), encoded);
  }
}

TEST(MotionBatchCodec, EncoderRefusesBadBatchesBeforeWritingAnything) {
  struct Case {
    const char* name;
    std::function<void(MotionBatch&)> change;
    const char* message;
  };
  // A duration must be above 0 and at most 0.1, which also rules out NaN and infinity. The row
  // with two faults expects the metadata message, which fixes the order of the checks. Bad
  // durations in samples 1 and 2 show that the check goes beyond the first sample.
  const Case cases[] = {
      {"no samples", [](MotionBatch& b) { b.samples.clear(); }, "Invalid motion batch metadata"},
      {"129 samples", [](MotionBatch& b) { b = test_support::MakeBatch(0, 0, 0, 129); }, "Invalid motion batch metadata"},
      {"channel 2", [](MotionBatch& b) { b.channel = 2; }, "Invalid motion batch metadata"},
      {"mode 6", [](MotionBatch& b) { b.motionPlusMode = 6; }, "Invalid motion batch metadata"},
      {"metadata before duration", [](MotionBatch& b) { b.channel = 2; b.samples[0].values[kDurationIndex] = 0.0; },
       "Invalid motion batch metadata"},
      {"duration 0", [](MotionBatch& b) { b.samples[1].values[kDurationIndex] = 0.0; }, "Invalid motion sample duration"},
      {"negative duration", [](MotionBatch& b) { b.samples[0].values[kDurationIndex] = -0.01; },
       "Invalid motion sample duration"},
      {"duration 0.1000001", [](MotionBatch& b) { b.samples[2].values[kDurationIndex] = 0.1000001; },
       "Invalid motion sample duration"},
      {"NaN duration", [](MotionBatch& b) { b.samples[0].values[kDurationIndex] = std::nan(""); },
       "Invalid motion sample duration"},
      {"infinite duration", [](MotionBatch& b) { b.samples[0].values[kDurationIndex] = INFINITY; },
       "Invalid motion sample duration"},
      {"duration 0.1", [](MotionBatch& b) { b.samples[0].values[kDurationIndex] = 0.1; }, "no error"},
  };
  for (const Case& c : cases) {
    MotionBatch batch = test_support::MakeBatch(1, 2, 0);
    c.change(batch);
    EXPECT_EQ(MessageOf([&] { EncodeMotionBatch(batch); }), c.message) << c.name;
  }
}

TEST(MotionBatchCodec, EncoderWritesFlagsOnlyAsZeroOrOne) {
  MotionBatch batch = test_support::MakeBatch(1, 2, 0, 1);
  // A nonzero flag must be written as 1, because the decoder refuses a 2 in either place and a raw
  // copy would give a packet it rejects. The decoded batch therefore differs from the original,
  // and the flags are compared one by one.
  batch.reset = 2;
  batch.samples[0].pointerValid = 0xFF;
  const Bytes encoded = EncodeMotionBatch(batch);
  EXPECT_EQ(encoded[22], 1);
  EXPECT_EQ(encoded[kFirstPointerValidOffset], 1);
  const MotionBatch decoded = DecodeMotionBatch(encoded);
  EXPECT_EQ(decoded.reset, 1);
  EXPECT_EQ(decoded.samples[0].pointerValid, 1);
}

TEST(MotionBatchCodec, DecoderRefusesEachFaultWithItsMessage) {
  const Bytes one = EncodeMotionBatch(test_support::MakeBatch(5, 6, 0, 1));
  const Bytes two = EncodeMotionBatch(test_support::MakeBatch(5, 6, 0, 2));
  const Bytes full = EncodeMotionBatch(test_support::MakeBatch(5, 6, 0, 128));
  std::vector<ByteCase> cases;
  // Sizes from 24 to 23192 bytes pass the first check, so 23 and 23193 bytes fail on size. A bare
  // header with count 0, or one sample with a byte too many, gets as far as the layout check,
  // which wants exactly 24 + 181 * count bytes.
  AddCase(cases, "23 bytes", one, [](Bytes& b) { b.resize(23); }, "Invalid motion packet size");
  AddCase(cases, "empty", one, [](Bytes& b) { b.clear(); }, "Invalid motion packet size");
  AddCase(cases, "128 samples and one byte", full, [](Bytes& b) { b.push_back(0); }, "Invalid motion packet size");
  // The version fills bytes 0 to 3 with the high byte first, so b[3] is its low byte. The next
  // case puts the 1 at the wrong end, which reads as 0x01000000.
  AddCase(cases, "version 2", one, [](Bytes& b) { b[3] = 2; }, "Motion protocol version mismatch");
  AddCase(cases, "little-endian version", one, [](Bytes& b) { b[0] = 1; b[3] = 0; }, "Motion protocol version mismatch");
  AddCase(cases, "count 0 in 24 bytes", one, [](Bytes& b) { b.resize(24); b[23] = 0; }, "Invalid motion packet layout");
  // Bytes 20 to 23 hold channel, mode, reset and count. A bad reset or count is a layout fault,
  // whereas a bad channel or mode is a metadata fault.
  AddCase(cases, "reset 2", one, [](Bytes& b) { b[22] = 2; }, "Invalid motion packet layout");
  AddCase(cases, "count 129", full, [](Bytes& b) { b[23] = 129; }, "Invalid motion packet layout");
  AddCase(cases, "one extra byte", one, [](Bytes& b) { b.push_back(0); }, "Invalid motion packet layout");
  AddCase(cases, "one byte short", two, [](Bytes& b) { b.pop_back(); }, "Invalid motion packet layout");
  AddCase(cases, "count above the samples", one, [](Bytes& b) { b[23] = 2; }, "Invalid motion packet layout");
  AddCase(cases, "pointer valid 2", one, [](Bytes& b) { b[kFirstPointerValidOffset] = 2; }, "Invalid pointer validity flag");
  AddCase(cases, "channel 2", one, [](Bytes& b) { b[20] = 2; }, "Invalid motion batch metadata");
  AddCase(cases, "mode 6", one, [](Bytes& b) { b[21] = 6; }, "Invalid motion batch metadata");
  AddCase(cases, "duration 0", one, [](Bytes& b) { PutDouble(b, kFirstDurationOffset, 0.0); }, "Invalid motion sample duration");
  AddCase(cases, "NaN duration", one, [](Bytes& b) { PutDouble(b, kFirstDurationOffset, std::nan("")); },
      "Invalid motion sample duration");
  // Adding 181, the size of a sample, reaches the same value in the second sample.
  AddCase(cases, "second sample's duration", two, [](Bytes& b) { PutDouble(b, kFirstDurationOffset + 181, 0.2); },
      "Invalid motion sample duration");
  AddCase(cases, "duration 0.1", one, [](Bytes& b) { PutDouble(b, kFirstDurationOffset, 0.1); }, "no error");
  for (const ByteCase& c : cases) EXPECT_EQ(DecodeBatchMessage(c.bytes), c.message) << c.name;
}

TEST(MotionPlusReportCodec, RoundTripsWithAndWithoutSolverState) {
  for (bool withState : {false, true}) {
    const MotionPlusReport report = test_support::MakeReport(withState);
    const Bytes encoded = EncodeMotionPlusReport(report);
    // The header takes 20 bytes. Each channel then adds a count byte, a state byte and 61 bytes
    // per sample, one for validity and 60 for 15 words. With 2 and 3 samples that is 20 + 124 +
    // 185 = 329 bytes, or 3821 with the 3492 bytes of solver state.
    EXPECT_EQ(encoded.size(), 20 + (2 + 61 * 2) + (2 + 61 * 3) + (withState ? 3492 : 0));
    EXPECT_EQ(DecodeMotionPlusReport(encoded), report);
    EXPECT_EQ(EncodeMotionPlusReport(DecodeMotionPlusReport(encoded)), encoded);
  }
}

TEST(MotionPlusReportCodec, EncodesTheHeaderAndASectionAsWorkedOut) {
  MotionPlusReport report;
  report.sequence = 0x0A;
  report.displayFrame = 0x0B0C;
  report.modes = {2, 3};
  SolverSample sample;
  sample.valid = 1;
  sample.values[0] = 0x01020304;
  sample.values[14] = 0xFFFFFFFF;
  report.samples = {std::vector<SolverSample>{sample}, std::vector<SolverSample>{SolverSample{}}};
  const std::string zeroWords(13 * 8, '0');
  // Tag 44 and version 01 come first, then sequence, display frame and both modes. Each section
  // opens with count 01 and state byte 00. In the first one only the outer two of the 15 words are
  // set, so the 13 zero words between them pin down the number and order of the words.
  const std::string expected = "4401" "000000000000000a" "0000000000000b0c" "0203"
                               "0100" "01" "01020304" + zeroWords + "ffffffff"
                               "0100" "00" "00000000" + zeroWords + "00000000";
  EXPECT_EQ(EncodeMotionPlusReport(report), FromHex(expected));
}

TEST(MotionPlusReportCodec, EncoderRefusesBadModesAndBounds) {
  struct Case {
    const char* name;
    std::function<void(MotionPlusReport&)> change;
    const char* message;
  };
  // The second row has both a bad mode and no samples, and the mode must be reported. The state of
  // 3,491 bytes is one short of the full 3492, so a partial state is refused.
  const Case cases[] = {
      {"mode 6 on channel 1", [](MotionPlusReport& r) { r.modes[1] = 6; }, "Invalid solver mode"},
      {"mode before bounds", [](MotionPlusReport& r) { r.modes[0] = 6; r.samples[0].clear(); }, "Invalid solver mode"},
      {"no samples", [](MotionPlusReport& r) { r.samples[1].clear(); }, "Invalid solver report bounds"},
      {"129 samples", [](MotionPlusReport& r) { r.samples[0].resize(129); }, "Invalid solver report bounds"},
      {"state of 3,491 bytes", [](MotionPlusReport& r) { r.solverState[0].resize(3491); }, "Invalid solver report bounds"},
      {"valid 3 is written as 1", [](MotionPlusReport& r) { r.samples[0][0].valid = 3; }, "no error"},
  };
  for (const Case& c : cases) {
    MotionPlusReport report = test_support::MakeReport(false);
    c.change(report);
    // Decoding matters for the last row: the decoder refuses a validity of 2, so the encoder
    // cannot just pass a 3 through and must write 1.
    EXPECT_EQ(MessageOf([&] { DecodeMotionPlusReport(EncodeMotionPlusReport(report)); }), c.message) << c.name;
  }
}

TEST(MotionPlusReportCodec, DecoderRefusesEachFaultWithItsMessage) {
  const Bytes plain = EncodeMotionPlusReport(test_support::MakeReport(false));
  const Bytes stated = EncodeMotionPlusReport(test_support::MakeReport(true));
  constexpr size_t kSection0 = 20;
  constexpr size_t kSection1 = kSection0 + 2 + 61 * 2;
  std::vector<ByteCase> cases;
  AddCase(cases, "empty", plain, [](Bytes& b) { b.clear(); }, "Truncated solver report");
  // The tag is judged as soon as it is read: a wrong single byte is a version error, while the
  // right tag alone is a truncation.
  AddCase(cases, "one other byte", plain, [](Bytes& b) { b = {0x45}; }, "Invalid solver report version");
  AddCase(cases, "only the tag", plain, [](Bytes& b) { b = {0x44}; }, "Truncated solver report");
  AddCase(cases, "version 2", plain, [](Bytes& b) { b[1] = 2; }, "Invalid solver report version");
  // These cuts stop one byte short of a field: 2 + 7 = 9 in the sequence, 2 + 8 + 7 = 17 in the
  // display frame, and 19 leaves only one of the two modes.
  AddCase(cases, "cut in the sequence", plain, [](Bytes& b) { b.resize(9); }, "Truncated solver report");
  AddCase(cases, "cut in the display frame", plain, [](Bytes& b) { b.resize(17); }, "Truncated solver report");
  AddCase(cases, "missing mode 1", plain, [](Bytes& b) { b.resize(19); }, "Truncated solver report");
  AddCase(cases, "mode 6", plain, [](Bytes& b) { b[19] = 6; }, "Invalid solver report mode");
  AddCase(cases, "missing state byte", plain, [&](Bytes& b) { b.resize(kSection0 + 1); }, "Truncated solver report");
  AddCase(cases, "count 0 on channel 1", plain, [&](Bytes& b) { b[kSection1] = 0; }, "Invalid solver report bounds");
  AddCase(cases, "count 129", plain, [&](Bytes& b) { b[kSection0] = 129; }, "Invalid solver report bounds");
  AddCase(cases, "state byte 2", plain, [&](Bytes& b) { b[kSection0 + 1] = 2; }, "Invalid solver report bounds");
  // Offset 20 + 2 + 61 = 83 is the validity byte of the second sample. Resizing to 83 bytes
  // further down removes that same byte instead, which is a truncation.
  AddCase(cases, "valid 2", plain, [&](Bytes& b) { b[kSection0 + 2 + 61] = 2; }, "Invalid solver validity");
  AddCase(cases, "cut in a sample", plain, [&](Bytes& b) { b.resize(kSection0 + 2 + 30); }, "Truncated solver report");
  AddCase(cases, "cut before a valid byte", plain, [&](Bytes& b) { b.resize(kSection0 + 2 + 61); }, "Truncated solver report");
  AddCase(cases, "cut in the state", stated, [](Bytes& b) { b.pop_back(); }, "Truncated solver report");
  // Byte 145 announces a state for channel 1, whose section is the last one, so the decoder
  // reaches the end of the packet where the state should begin.
  AddCase(cases, "state announced, none sent", plain, [&](Bytes& b) { b[kSection1 + 1] = 1; }, "Truncated solver report");
  AddCase(cases, "one byte appended", stated, [](Bytes& b) { b.push_back(0); }, "Trailing solver report bytes");
  for (const ByteCase& c : cases) EXPECT_EQ(DecodeReportMessage(c.bytes), c.message) << c.name;
}
}  // namespace
