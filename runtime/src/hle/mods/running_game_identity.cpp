// The game id, disc number and revision from the disc header at the start of MEM1.
#include "hle/mods/running_game_identity.h"

#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace RuntimeRiivolution {
namespace {
bool AsciiAlphanumeric(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<std::string> AlphanumericBytes(uint32_t guestAddr, uint32_t byteCount) {
  if (!Memory::Contains(guestAddr, byteCount)) return std::nullopt;
  std::string text;
  for (uint32_t i = 0; i < byteCount; ++i) {
    const uint8_t byte = Memory::Read8(guestAddr + i);
    if (!AsciiAlphanumeric(byte)) return std::nullopt;
    text += static_cast<char>(byte);
  }
  return text;
}
}  // namespace

RunningGame ReadRunningGame() {
  RunningGame game;
  game.gameId = AlphanumericBytes(0x80000000, 4).value_or("SQVP") + AlphanumericBytes(0x80000004, 2).value_or("01");
  if (Memory::Contains(0x80000006, 2)) {
    // The runtime's low memory numbers the first disc 1 (seeding and disc init write it); documents count from 0.
    const uint8_t headerDisc = Memory::Read8(0x80000006);
    game.discNumber = static_cast<uint8_t>(headerDisc == 0 ? 0 : headerDisc - 1);
    game.revision = Memory::Read8(0x80000007);
  }
  return game;
}
}  // namespace RuntimeRiivolution
