// The console-write replacement.
#include "hle/console/console_write.h"

#include "memory/memory.h"
#include "memory/memory_regions.h"

uint32_t ConsoleWrite_HLE_80012DB8(uint32_t, uint32_t textAddr, uint32_t countAddr, uint32_t) {
  if (countAddr == 0) return 1;
  try {
    const uint32_t byteCount = Memory::Read32(countAddr);
    if (byteCount == 0) return 0;
    // The game's console text never reaches the host; the guest sees every byte written.
    if (Memory::GetPointer(textAddr, byteCount) != nullptr) return 0;
  } catch (const Memory::AccessViolation&) {
  }
  Memory::TryWrite32(countAddr, 0);
  return 1;
}
