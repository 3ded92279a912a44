// The voice list: each parameter block copied into the host record, its queued updates applied per 1 ms
// sub-frame, mixed, and written back so the game sees where the voice is.
#include <array>

#include "hle/audio/ax_pb_layout.h"
#include "hle/audio/ax_state.h"
#include "hle/audio/mix_memory.h"

namespace AxDspHle {
namespace {
constexpr uint32_t kMaxBlocksPerList = 256;
constexpr uint32_t kPBGuestBytesMax = 300;
constexpr uint32_t kUpdatePairCapacity = 32;
constexpr uint32_t kSubFrames = 3;
constexpr uint32_t kSubFrameSamples = kMixSamples / kSubFrames;
constexpr uint32_t kSubFrameRemoteSamples = kRemoteSamples / kSubFrames;

// Reads the block under layouts 3, 2 and 1 and keeps the best running reading (ties to the earlier one). A
// trusted winner's layout is stored; otherwise the block is mixed as layout 3 and 0 is returned.
PBLayout DetectLayout(AXWii& state, uint32_t guestAddr, AXPBWii& record) {
  PBLayout best = 0;
  int32_t bestScore = 0;
  for (PBLayout layout : {3u, 2u, 1u}) {
    AXPBWii reading;
    AXWii::ReadPBWithLayout(guestAddr, reading, layout);
    if (reading.words[kPBRunning] != 1) continue;
    const int32_t score = ScorePBReading(reading, guestAddr);
    if (best == 0 || score > bestScore) {
      best = layout;
      bestScore = score;
      if (score >= kTrustedLayoutScore) record = reading;
    }
  }
  if (best != 0 && bestScore >= kTrustedLayoutScore) {
    state.pbLayout = best;
    return best;
  }
  AXWii::ReadPBWithLayout(guestAddr, record, 3);
  return 0;
}

void ApplyUpdates(AXPBWii& record, const std::array<uint16_t, 2 * kUpdatePairCapacity>& pairs, uint32_t first,
                  uint32_t end) {
  for (uint32_t p = first; p < end && p < kUpdatePairCapacity; ++p) {
    const uint16_t index = pairs[2 * p];
    if (index < kPBWordCount) record.words[index] = pairs[2 * p + 1];
  }
}
}  // namespace

void AXWii::ReadPBWithLayout(uint32_t guestAddr, AXPBWii& record, PBLayout layout) {
  record.words.fill(0);
  for (const PBCopyRange& range : PBCopyRanges(layout)) {
    ReadGuestU16Words(guestAddr + range.guestOffset, &record.words[range.hostByteOffset / 2], range.byteCount / 2);
  }
}

void AXWii::WritePBWithLayout(uint32_t guestAddr, const AXPBWii& record, PBLayout layout) {
  for (const PBCopyRange& range : PBCopyRanges(layout)) {
    WriteGuestU16Words(guestAddr + range.guestOffset, &record.words[range.hostByteOffset / 2], range.byteCount / 2);
  }
}

void AXWii::ProcessPBList(uint32_t firstBlock, bool biquad, bool updates) {
  const uint16_t* coefficients = coefficientsLoaded ? dspCoefficients.data() : nullptr;
  const auto pointers = buffers.Pointers();
  uint32_t guestAddr = firstBlock;
  for (uint32_t n = 0; n < kMaxBlocksPerList && guestAddr != 0; ++n) {
    if (!MixRangeInAddressSpace(guestAddr, kPBGuestBytesMax)) return;
    AXPBWii record;
    PBLayout layout = pbLayout;
    if (layout == 0) {
      layout = DetectLayout(*this, guestAddr, record);
    } else {
      ReadPBWithLayout(guestAddr, record, layout);
    }
    const AXMixControl mixControl = ConvertMixControl(record.Pair(kPBMixControl));
    const auto& w = record.words;
    if (updates && (w[kPBUpdateCounts] | w[kPBUpdateCounts + 1] | w[kPBUpdateCounts + 2]) != 0) {
      std::array<uint16_t, 2 * kUpdatePairCapacity> pairs{};
      const uint32_t pairsAddr = record.Pair(kPBUpdateAddress);
      if (pairsAddr != 0) ReadGuestU16Words(pairsAddr, pairs.data(), pairs.size());
      const auto mixSubFrame = [&](uint32_t s) {
        std::array<int32_t*, kMixBufferCount> advanced = pointers;
        for (uint32_t b = 0; b < kMixBufferCount; ++b) {
          advanced[b] += s * (b < kBusBufferCount ? kSubFrameSamples : kSubFrameRemoteSamples);
        }
        ProcessVoice(record, advanced.data(), kSubFrameSamples, mixControl, coefficients, biquad);
      };
      ApplyUpdates(record, pairs, 0, w[kPBUpdateCounts]);
      mixSubFrame(0);
      // The counts as the record holds them now: an update may have changed them.
      const uint32_t c0 = w[kPBUpdateCounts];
      const uint32_t c1 = w[kPBUpdateCounts + 1];
      ApplyUpdates(record, pairs, c0, c0 + c1);
      mixSubFrame(1);
      ApplyUpdates(record, pairs, c0 + c1, c0 + c1 + w[kPBUpdateCounts + 2]);
      mixSubFrame(2);
    } else {
      ProcessVoice(record, pointers.data(), kMixSamples, mixControl, coefficients, biquad);
    }
    if (layout != 0) WritePBWithLayout(guestAddr, record, layout);
    guestAddr = record.Pair(kPBNext);
  }
}
}  // namespace AxDspHle
