// The numbering of AX commands in the three layouts: canonical ids and their argument words.
#pragma once

#include <cstdint>

#include "hle/audio/ax_state.h"

namespace AxDspHle {
inline constexpr uint32_t kEndCommand = 14;
// Layout 3 only: set the voice-list address, two argument words.
inline constexpr uint32_t kSetVoiceListWord = 4;
inline constexpr uint32_t kAuxBlockBytes = 384;

// The canonical id of list word `word`; above kEndCommand for an unknown command.
inline uint32_t CanonicalCommandId(uint32_t word, AXCommandLayout layout) {
  return layout == 3 && word > kSetVoiceListWord ? word - 1 : word;
}

// Argument words of canonical command `id` under `layout`.
inline uint32_t CommandArgumentCount(uint32_t id, AXCommandLayout layout) {
  switch (id) {
    case 0:
    case 1:
    case 2:
    case 3:
      return 2;
    case 4:
      return layout == 3 ? 0 : 2;
    case 5:
    case 6:
    case 7:
      return 5;
    case 8:
    case 9:
      return 13;
    case 10:
      return 4;
    case 11:
    case 12:
      return layout == 2 || layout == 3 ? 4 : 5;
    case 13:
      return 8;
    default:
      return 0;
  }
}

// The guest address in argument words k and k + 1 (high half first) of the command at `commandWord`.
inline uint32_t CommandAddress(const uint16_t* commandWord, uint32_t k) {
  return (uint32_t{commandWord[1 + k]} << 16) | commandWord[2 + k];
}
}  // namespace AxDspHle
