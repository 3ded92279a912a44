// Encoders and decoders of the motion batch and solver report formats.
#include "hle/netplay/motion_codec.h"

#include <algorithm>
#include <stdexcept>

#include "hle/netplay/byte_order.h"

namespace Quenbrisk::Netplay {
namespace {
// Converts motion batches and solver reports to and from their big-endian byte formats. The
// encoders validate first, allocate the exact size and write through a moving pointer, so the size
// formula and the fields written must change together. The decoders read the same fields in the
// same order through Reader and refuse both short input and leftover bytes. Validate applies the
// same batch rules in both directions.
constexpr uint32_t kBatchVersion = 1;
constexpr uint8_t kReportTag = 'D';
constexpr uint8_t kReportVersion = 1;
// Tag and version, two 8-byte numbers and two mode bytes: 2 + 16 + 2 = 20.
constexpr size_t kReportHeaderBytes = 20;
constexpr size_t kWireSolverSampleBytes = 1 + 4 * kSolverValueCount;  // 61

// A cursor over the input; running out of bytes throws the format's truncation message.
class Reader {
 public:
  Reader(const std::vector<uint8_t>& bytes, const char* truncated) : bytes_(bytes), truncated_(truncated) {}

  uint64_t Unsigned(size_t byteCount) { return BigEndian::Load(Take(byteCount), byteCount); }
  uint8_t Byte() { return *Take(1); }
  double Double() { return LoadDouble(Take(8)); }
  const uint8_t* Take(size_t byteCount) {
    // `position_` never passes the end, so the subtraction cannot wrap, whereas adding `byteCount`
    // to the position could overflow for a huge count.
    if (bytes_.size() - position_ < byteCount) throw std::invalid_argument(truncated_);
    const uint8_t* start = bytes_.data() + position_;
    position_ += byteCount;
    return start;
  }
  size_t Remaining() const { return bytes_.size() - position_; }

 private:
  // Only a reference is kept, and Take returns pointers into the same bytes, so the vector must
  // outlive the reader and stay unchanged.
  const std::vector<uint8_t>& bytes_;
  const char* truncated_;
  size_t position_ = 0;
};

// Writes any non-zero flag as 1, because the decoders refuse larger values.
uint8_t Flag(uint8_t value) { return value != 0 ? 1 : 0; }

// Checks channel, mode, sample count and durations. The flags are not looked at here: encoding
// normalises them and decoding checks them itself. Sample values other than the duration pass
// unchecked.
void Validate(const MotionBatch& batch) {
  if (batch.channel > 1 || batch.samples.empty() || batch.samples.size() > kMaxBatchSamples ||
      batch.motionPlusMode > kMaxMotionPlusMode) {
    throw std::invalid_argument("Invalid motion batch metadata");
  }
  for (const MotionSample& sample : batch.samples) {
    const double duration = sample.values[kDurationIndex];
    // Written as one positive test so that NaN fails it too.
    if (!(duration > 0.0 && duration <= 0.1)) throw std::invalid_argument("Invalid motion sample duration");
  }
}

// Solver state is either absent or exactly full size, because the format has only a presence byte
// for it and no length.
bool SolverSectionFits(size_t sampleCount, size_t stateBytes) {
  return sampleCount >= 1 && sampleCount <= kMaxBatchSamples && (stateBytes == 0 || stateBytes == kSolverStateBytes);
}

// Reads one channel's part of a report: count, presence byte, samples, then the optional state.
// When the presence byte is 0 `state` is not touched, so the caller must pass it empty.
void ReadSolverSection(Reader& in, std::vector<SolverSample>& samples, std::vector<uint8_t>& state) {
  const uint8_t count = in.Byte();
  const uint8_t statePresent = in.Byte();
  // The count is bounded before it sizes the vector below.
  if (count == 0 || count > kMaxBatchSamples || statePresent > 1) {
    throw std::invalid_argument("Invalid solver report bounds");
  }
  samples.resize(count);
  for (SolverSample& sample : samples) {
    sample.valid = in.Byte();
    if (sample.valid > 1) throw std::invalid_argument("Invalid solver validity");
    // Takes all the words of a sample at once, so one bounds check covers the whole inner loop.
    const uint8_t* words = in.Take(4 * kSolverValueCount);
    for (size_t i = 0; i < kSolverValueCount; ++i) {
      sample.values[i] = static_cast<uint32_t>(BigEndian::Load(words + 4 * i, 4));
    }
  }
  if (statePresent == 1) {
    const uint8_t* bytes = in.Take(kSolverStateBytes);
    state.assign(bytes, bytes + kSolverStateBytes);
  }
}
}  // namespace

std::vector<uint8_t> EncodeMotionBatch(const MotionBatch& batch) {
  Validate(batch);
  // The header fields written below take 4 + 8 + 8 + 1 + 1 + 1 + 1 = 24 bytes, and
  // kBatchHeaderBytes must agree. The writes themselves have no bounds check.
  std::vector<uint8_t> out(kBatchHeaderBytes + kWireSampleBytes * batch.samples.size());
  uint8_t* at = BigEndian::Store(out.data(), kBatchVersion, 4);
  at = BigEndian::Store(at, batch.sequence, 8);
  at = BigEndian::Store(at, batch.displayFrame, 8);
  *at++ = batch.channel;
  *at++ = batch.motionPlusMode;
  *at++ = Flag(batch.reset);
  *at++ = static_cast<uint8_t>(batch.samples.size());
  for (const MotionSample& sample : batch.samples) {
    at = BigEndian::Store(at, sample.word, 4);
    for (double value : sample.values) at = StoreDouble(at, value);
    *at++ = Flag(sample.pointerValid);
  }
  return out;
}

MotionBatch DecodeMotionBatch(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kBatchHeaderBytes || bytes.size() > kMaxBatchBytes) {
    throw std::invalid_argument("Invalid motion packet size");
  }
  Reader in(bytes, "Truncated motion packet");
  if (in.Unsigned(4) != kBatchVersion) throw std::invalid_argument("Motion protocol version mismatch");
  MotionBatch batch;
  batch.sequence = in.Unsigned(8);
  batch.displayFrame = in.Unsigned(8);
  batch.channel = in.Byte();
  batch.motionPlusMode = in.Byte();
  batch.reset = in.Byte();
  const uint8_t count = in.Byte();
  // The length must match the count exactly, so both missing and extra bytes are refused before
  // any sample is read. The reset flag is tested here because Validate does not cover it.
  if (batch.reset > 1 || count == 0 || count > kMaxBatchSamples ||
      bytes.size() != kBatchHeaderBytes + kWireSampleBytes * count) {
    throw std::invalid_argument("Invalid motion packet layout");
  }
  batch.samples.resize(count);
  for (MotionSample& sample : batch.samples) {
    sample.word = static_cast<uint32_t>(in.Unsigned(4));
    for (double& value : sample.values) value = in.Double();
    sample.pointerValid = in.Byte();
    if (sample.pointerValid > 1) throw std::invalid_argument("Invalid pointer validity flag");
  }
  // Channel, mode and sample durations are still unchecked at this point; a decoded batch then
  // meets the same rules as one that can be encoded.
  Validate(batch);
  return batch;
}

std::vector<uint8_t> EncodeMotionPlusReport(const MotionPlusReport& report) {
  if (report.modes[0] > kMaxMotionPlusMode || report.modes[1] > kMaxMotionPlusMode) {
    throw std::invalid_argument("Invalid solver mode");
  }
  size_t byteCount = kReportHeaderBytes;
  for (size_t channel = 0; channel < 2; ++channel) {
    const size_t sampleCount = report.samples[channel].size();
    const size_t stateBytes = report.solverState[channel].size();
    // Both channels are checked while the size is added up, before the output is allocated.
    if (!SolverSectionFits(sampleCount, stateBytes)) throw std::invalid_argument("Invalid solver report bounds");
    // The 2 is the count and presence bytes. Three samples without state take 2 + 61 * 3 = 185
    // bytes, so two such channels make a report of 20 + 370 = 390.
    byteCount += 2 + kWireSolverSampleBytes * sampleCount + stateBytes;
  }
  std::vector<uint8_t> out(byteCount);
  uint8_t* at = out.data();
  *at++ = kReportTag;
  *at++ = kReportVersion;
  at = BigEndian::Store(at, report.sequence, 8);
  at = BigEndian::Store(at, report.displayFrame, 8);
  *at++ = report.modes[0];
  *at++ = report.modes[1];
  for (size_t channel = 0; channel < 2; ++channel) {
    const std::vector<uint8_t>& state = report.solverState[channel];
    *at++ = static_cast<uint8_t>(report.samples[channel].size());
    *at++ = state.empty() ? 0 : 1;
    for (const SolverSample& sample : report.samples[channel]) {
      *at++ = Flag(sample.valid);
      for (uint32_t value : sample.values) at = BigEndian::Store(at, value, 4);
    }
    // An empty state copies nothing and leaves the pointer in place, matching the presence byte 0
    // written above.
    at = std::copy(state.begin(), state.end(), at);
  }
  return out;
}

MotionPlusReport DecodeMotionPlusReport(const std::vector<uint8_t>& bytes) {
  Reader in(bytes, "Truncated solver report");
  // An empty input fails inside the first Byte call with the truncation message, not with the
  // version message.
  if (in.Byte() != kReportTag || in.Byte() != kReportVersion) {
    throw std::invalid_argument("Invalid solver report version");
  }
  MotionPlusReport report;
  report.sequence = in.Unsigned(8);
  report.displayFrame = in.Unsigned(8);
  for (uint8_t& mode : report.modes) {
    mode = in.Byte();
    if (mode > kMaxMotionPlusMode) throw std::invalid_argument("Invalid solver report mode");
  }
  for (size_t channel = 0; channel < 2; ++channel) {
    ReadSolverSection(in, report.samples[channel], report.solverState[channel]);
  }
  // The length depends on counts and presence bytes inside the report, so leftovers can be
  // detected only after both channels have been read.
  if (in.Remaining() != 0) throw std::invalid_argument("Trailing solver report bytes");
  return report;
}
}  // namespace Quenbrisk::Netplay
