// The three guest layouts of an AX parameter block: copy ranges, the mixer-control conversion and the scoring
// that places a block of an unknown microcode.
#pragma once

#include <cstdint>
#include <span>

#include "hle/audio/ax_parameter_block.h"
#include "hle/audio/ax_state.h"

namespace AxDspHle {
struct PBCopyRange {
  uint32_t guestOffset;
  uint32_t hostByteOffset;
  uint32_t byteCount;
};

// The ranges of `layout`; any value but 1 and 2 is layout 3.
std::span<const PBCopyRange> PBCopyRanges(PBLayout layout);
// The guest mixer control word in the internal enable and ramp pairs.
AXMixControl ConvertMixControl(uint32_t guestMixControl);
// At most 100; a reading placed with more than 39 points is trusted.
int32_t ScorePBReading(const AXPBWii& record, uint32_t guestAddr);
inline constexpr int32_t kTrustedLayoutScore = 40;
}  // namespace AxDspHle
