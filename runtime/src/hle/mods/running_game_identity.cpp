// The game id, disc number and revision from the disc header at the start of MEM1.
#include "hle/mods/running_game_identity.h"

#include "memory/memory_peek.h"

namespace RuntimeRiivolution {
namespace {
bool AsciiAlphanumeric(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<std::string> AlphanumericBytes(uint32_t guestAddr, uint32_t byteCount) {
  std::string text;
  for (uint32_t i = 0; i < byteCount; ++i) {
    const std::optional<uint8_t> byte = Memory::PeekByte(guestAddr + i);
    if (!byte || !AsciiAlphanumeric(*byte)) return std::nullopt;
    text += static_cast<char>(*byte);
  }
  return text;
}
}  // namespace

RunningGame ReadRunningGame() {
  RunningGame game;
  game.gameId = AlphanumericBytes(0x80000000, 4).value_or("SQVP") + AlphanumericBytes(0x80000004, 2).value_or("01");
  game.discNumber = Memory::PeekByte(0x80000006);
  if (const std::optional<uint8_t> revision = Memory::PeekByte(0x80000007)) game.revision = *revision;
  return game;
}
}  // namespace RuntimeRiivolution
