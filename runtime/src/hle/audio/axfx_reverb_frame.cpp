// Record offsets of the AXFX standard reverb (232 bytes, big-endian). Every buffer is range-checked before the
// frame touches anything; a line's position must lie below its length.
#include "hle/audio/axfx_reverb_frame.h"

#include <bit>
#include <iterator>

#include "memory/guest_buffer.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace AxfxReverb {
namespace {
// Turns a guest effect record into host pointers and floats for one frame, and afterwards writes
// back what the frame advanced. PrepareReverbFrame checks the record, then the busy word, then the
// sample buffers, then the delay lines, and reads the coefficients last, so a rejected call leaves
// the record as it was. StoreReverbFrame returns positions and low-pass states alone, since
// samples are reached through pointers into guest memory. Both directions take their offsets from
// one table indexed by Line.
struct LineField {
  uint32_t channels[kChannelCount];
  uint32_t position;
  uint32_t length;
};
// Early, pre-delay, comb 0, comb 1, all-pass 0, all-pass 1.
constexpr LineField kLineFields[] = {
    {{0, 4, 8}, 12, 16},        {{28, 32, 36}, 40, 44},     {{52, 60, 68}, 76, 84},
    {{56, 64, 72}, 80, 88},     {{108, 116, 124}, 132, 140}, {{112, 120, 128}, 136, 144},
};
// Rows are looked up by the numeric value of Line, so their order must follow the enum; this check
// covers the number of rows alone.
static_assert(std::size(kLineFields) == static_cast<size_t>(Line::kCount));

constexpr uint32_t kEarlyCoefficient = 24;
constexpr uint32_t kCombCoefficients = 100;
constexpr uint32_t kAllPassCoefficient = 156;
constexpr uint32_t kLowPassStates = 160;
constexpr uint32_t kLowPassCoefficient = 172;
constexpr uint32_t kBusy = 176;
constexpr uint32_t kEarlyGain = 208;
constexpr uint32_t kReverbGain = 212;
constexpr uint32_t kBusIn = 216;
constexpr uint32_t kBusOut = 220;
constexpr uint32_t kOutputGain = 224;
constexpr uint32_t kSendGain = 228;
// Keeps every bit but bit 1: a busy word of 3 becomes 1, and 2 becomes 0, which lets the next call
// through.
constexpr uint32_t kBusyClearMask = ~uint32_t{2};

constexpr uint64_t kSampleBufferBytes = kFrameSamples * 4;

float ReadFloat(uint32_t guestAddr) { return std::bit_cast<float>(Memory::Read32(guestAddr)); }

// The position test also rejects a length of 0, as no position lies below it. The length is
// widened before the multiplication, because 0x40000000 samples times 4 would wrap to 0 in 32 bits
// and pass as an empty range.
bool ResolveLine(uint32_t state, const LineField& field, DelayLine& line) {
  line.position = Memory::Read32(state + field.position);
  line.length = Memory::Read32(state + field.length);
  if (line.position >= line.length) return false;
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    line.channels[c] = Memory::CheckedGuestRange(Memory::Read32(state + field.channels[c]), uint64_t{line.length} * 4);
    if (line.channels[c] == nullptr) return false;
  }
  return true;
}
}  // namespace

FrameCheck PrepareReverbFrame(uint32_t buffers, uint32_t state, ReverbFrame& frame) {
  // The record is checked before its busy word: a null record must not reach low memory.
  if (state == 0 || uint64_t{state} + kStateBytes > (uint64_t{1} << 32) || !Memory::Contains(state, kStateBytes)) {
    return FrameCheck::kUnhandled;
  }
  // Tested before the buffer list, so a busy record yields kBusy even when `buffers` is 0.
  if (const uint32_t busy = Memory::Read32(state + kBusy); busy != 0) {
    Memory::Write32(state + kBusy, busy & kBusyClearMask);
    return FrameCheck::kBusy;
  }
  if (buffers == 0) return FrameCheck::kUnhandled;

  // Leaves the bus pointers null for a bus that is absent, and the pre-delay line zeroed when it
  // is skipped below.
  frame = {};
  const uint32_t busIn = Memory::Read32(state + kBusIn);
  const uint32_t busOut = Memory::Read32(state + kBusOut);
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    // Per channel: the input, then bus-in, then bus-out.
    auto resolve = [&](uint32_t list, uint8_t* (&into)[kChannelCount]) {
      into[c] = Memory::CheckedGuestRange(Memory::Read32(list + 4 * c), kSampleBufferBytes);
      return into[c] != nullptr;
    };
    if (!resolve(buffers, frame.input)) return FrameCheck::kUnhandled;
    if (busIn != 0 && !resolve(busIn, frame.busIn)) return FrameCheck::kUnhandled;
    if (busOut != 0 && !resolve(busOut, frame.busOut)) return FrameCheck::kUnhandled;
  }

  // A pre-delay length of 0 means the stage is off. It has to be caught here, because ResolveLine
  // would refuse such a line and with it the whole frame.
  frame.preDelay = Memory::Read32(state + kLineFields[static_cast<uint32_t>(Line::kPreDelay)].length) != 0;
  for (uint32_t i = 0; i < static_cast<uint32_t>(Line::kCount); ++i) {
    if (static_cast<Line>(i) == Line::kPreDelay && !frame.preDelay) continue;
    if (!ResolveLine(state, kLineFields[i], frame.lines[i])) return FrameCheck::kUnhandled;
  }

  frame.earlyCoefficient = ReadFloat(state + kEarlyCoefficient);
  frame.comb0Coefficient = ReadFloat(state + kCombCoefficients);
  frame.comb1Coefficient = ReadFloat(state + kCombCoefficients + 4);
  frame.allPassCoefficient = ReadFloat(state + kAllPassCoefficient);
  for (uint32_t c = 0; c < kChannelCount; ++c) frame.lowPass[c] = ReadFloat(state + kLowPassStates + 4 * c);
  frame.lowPassCoefficient = ReadFloat(state + kLowPassCoefficient);
  frame.earlyGain = ReadFloat(state + kEarlyGain);
  frame.reverbGain = ReadFloat(state + kReverbGain);
  frame.outputGain = ReadFloat(state + kOutputGain);
  frame.sendGain = ReadFloat(state + kSendGain);
  frame.g1 = ReadFloat(kConstantG1);
  frame.g2 = ReadFloat(kConstantG2);
  return FrameCheck::kReady;
}

void StoreReverbFrame(uint32_t state, const ReverbFrame& frame) {
  for (uint32_t i = 0; i < static_cast<uint32_t>(Line::kCount); ++i) {
    // A skipped pre-delay line was never read, so its position in `frame` is just the cleared 0
    // and must not overwrite the record's own value.
    if (static_cast<Line>(i) == Line::kPreDelay && !frame.preDelay) continue;
    Memory::Write32(state + kLineFields[i].position, frame.lines[i].position);
  }
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    Memory::Write32(state + kLowPassStates + 4 * c, std::bit_cast<uint32_t>(frame.lowPass[c]));
  }
}
}  // namespace AxfxReverb
