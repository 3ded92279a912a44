// The executable-memory write guard: page bitmaps of the registered executable ranges and the write veto.
#pragma once

#include <cstdint>
#include <string>

namespace RecompMod {
inline constexpr uint32_t kGuardPageCount = 0x100000;  // 4 KiB pages of the 32-bit space
inline constexpr uint32_t kGuardMiBCount = 4096;

// Non-zero for each 4 KiB page (guest address >> 12) of a registered range and its mirrors.
// Read without locking by the table-form write fast paths.
extern uint8_t g_executableWriteGuardPages[kGuardPageCount];
// Non-zero for each MiB holding a marked page.
extern uint8_t g_executableWriteGuardCoarsePages[kGuardMiBCount];

// Registers [start, end) and its cached and uncached mirrors, then refreshes the fast tables.
void RegisterExecutableRange(uint32_t start, uint32_t end, const std::string& name);

// False when the write may proceed (guard off, width 0, no registered page touched, or an allowed
// write into "StaticR.rel"); any other write into a registered range is fatal and does not return.
bool HandleExecutableWrite(uint32_t guestAddr, uint64_t width, uint64_t value);
}  // namespace RecompMod
