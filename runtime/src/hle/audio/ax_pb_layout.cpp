// Parameter-block layouts 1 (298 bytes, with the update fields), 2 (298 bytes, a 10-byte gap at 202) and
// 3 (300 bytes, with the biquad coefficients).
#include "hle/audio/ax_pb_layout.h"

#include "hle/audio/mix_memory.h"
#include "memory/memory_regions.h"

namespace AxDspHle {
namespace {
// Maps guest parameter blocks onto the one host record and judges how plausible a reading is. The
// copy ranges serve both reading and writing back, so host words that a layout lacks stay zero on
// a read and are left out of a write. Scoring works on a record already read under a candidate
// layout, and touches guest memory only to test addresses.
constexpr PBCopyRange kLayout1[] = {{0, 0, 212}, {212, 224, 86}};
// Host bytes 106 to 115, the update counts and address, have no source here; guest bytes 202 to
// 211 are skipped.
constexpr PBCopyRange kLayout2[] = {{0, 0, 106}, {106, 116, 96}, {212, 224, 86}};
constexpr PBCopyRange kLayout3[] = {{0, 0, 106}, {106, 116, 194}};

struct MixControlBit {
  uint32_t guestBit;
  AXMixControl internal;
};
// One guest bit may set several pairs: bit 2 gives 0xF, enable and ramp for both main left and
// right. Guest bits not listed are ignored.
constexpr MixControlBit kMixControlBits[] = {
    {0, 0x1},       {1, 0x4},       {2, 0xF},       {3, 0x10},      {4, 0x30},
    {16, 0x40},     {17, 0x100},    {18, 0x3C0},    {19, 0x400},    {20, 0xC00},
    {21, 0x1000},   {22, 0x4000},   {23, 0xF000},   {24, 0x10000},  {25, 0x30000},
    {26, 0x40000},  {27, 0x100000}, {28, 0x3C0000}, {29, 0x400000}, {30, 0xC00000},
};

// Through the mixer's views; on the guest thread also any mapped guest region.
bool InGuestMemory(uint32_t guestAddr) {
  constexpr uint32_t kBytes = 16;
  return MixHostPointer(guestAddr, kBytes) != nullptr || (!t_onMixWorker && Memory::Contains(guestAddr, kBytes));
}

int32_t Points(bool condition, int32_t yes, int32_t no) { return condition ? yes : no; }
}  // namespace

std::span<const PBCopyRange> PBCopyRanges(PBLayout layout) {
  if (layout == 1) return kLayout1;
  if (layout == 2) return kLayout2;
  return kLayout3;
}

AXMixControl ConvertMixControl(uint32_t guestMixControl) {
  AXMixControl internal = 0;
  for (const MixControlBit& bit : kMixControlBits) {
    if ((guestMixControl >> bit.guestBit) & 1) internal |= bit.internal;
  }
  return internal;
}

int32_t ScorePBReading(const AXPBWii& record, uint32_t guestAddr) {
  const auto& w = record.words;
  const uint32_t next = record.Pair(kPBNext);
  const uint32_t self = record.Pair(kPBSelf);
  const uint32_t ratio = record.Pair(kPBResampleRatio);
  const bool running = w[kPBRunning] == 1;
  const uint16_t format = w[kPBFormat];
  // The best answers add up to 104, so this start makes a perfect running block score 100.
  int32_t score = -4;
  score += Points(next == 0 || InGuestMemory(next), 8, -16);
  score += self == guestAddr ? 12 : Points(self == 0 || InGuestMemory(self), 2, -8);
  score += Points(format == 0 || format == 10 || format == 25, 14, -12);
  // An odd ratio counts against a running voice only; a stopped one merely misses the bonus.
  score += ratio >= 1 && ratio <= 0x40000 ? 12 : Points(running, -12, 0);
  score += Points(running, 16, 0);
  score += Points(w[kPBRunning] <= 1, 8, -16);
  score += Points(w[kPBStream] <= 1, 3, -4);
  score += Points(w[kPBConversionType] < 3, 8, -10);
  // This tests the high half, so the whole address must be below 0x4000000.
  score += Points(w[kPBLoopAddress] < 1024, 5, -5);
  score += Points(w[kPBEndAddress] < 1024, 5, -5);
  score += Points(record.Pair(kPBEndAddress) >= record.Pair(kPBLoopAddress), 8, 0);
  score += Points((w[kPBCurrentAddress] & 0x4000) != 0, -5, 5);
  return score;
}
}  // namespace AxDspHle
