// The guest's console-write routine, replaced: the text is accepted and dropped.
#pragma once

#include <cstdint>

namespace RuntimeHle {
inline constexpr uint32_t kConsoleWriteAddress = 0x80012DB8;
}  // namespace RuntimeHle

// Guest ABI: stream handle, text address, address of the byte count, reference value. 0 written, 1 error (the
// count is then set to 0 where it can be). Never throws to the guest.
uint32_t ConsoleWrite_HLE_80012DB8(uint32_t streamHandle, uint32_t textAddr, uint32_t countAddr, uint32_t reference);
