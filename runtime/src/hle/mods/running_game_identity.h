// Which game, disc and revision the disc header in guest memory names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace RuntimeRiivolution {
struct RunningGame {
  std::string gameId;  // game code then maker code: 6 characters
  std::optional<uint8_t> discNumber;  // counted from 0, as patch documents count
  std::optional<uint16_t> revision;
};

// The code at 0x80000000 when its 4 bytes are letters or digits (else "SQVP"), the maker at 0x80000004 when
// both bytes are (else "01"), and the disc number and revision bytes at 0x80000006 and 0x80000007 when readable;
// the disc byte, 1 for the first disc in low memory, is given counted from 0.
RunningGame ReadRunningGame();
}  // namespace RuntimeRiivolution
