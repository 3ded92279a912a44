// Pages of the registered executable ranges, read by the write fast paths, and the veto that writes into them
// ask. The ranges themselves belong to their registrant (the mods' write guard).
#pragma once

#include <cstdint>

namespace RecompMod {
inline constexpr uint32_t kGuardPageCount = 0x100000;  // 4 KiB pages of the 32-bit space
inline constexpr uint32_t kGuardMiBCount = 4096;
inline constexpr uint32_t kGuardMidPageCount = 0x10000;  // 64 KiB pages

// Non-zero for each 4 KiB page (guest address >> 12) of a registered range and its mirrors.
// Read without locking by the table-form write fast paths.
extern uint8_t g_executableWriteGuardPages[kGuardPageCount];
// Non-zero for each MiB holding a marked page.
extern uint8_t g_executableWriteGuardCoarsePages[kGuardMiBCount];
// Non-zero for each 64 KiB page (guest address >> 16) holding a marked page.
extern uint8_t g_executableWriteGuardMidPages[kGuardMidPageCount];
}  // namespace RecompMod

namespace Memory {
// Marks the pages of [start, end) in the three bitmaps; nothing when start >= end. Called under the registrant's lock.
void MarkExecutablePages(uint32_t start, uint32_t end);

// Decides a write that touches a marked page: false lets it proceed; it may stop the process instead of
// returning. Installed at start-up (the mods' write guard); without one every write proceeds.
using ExecutableWriteVeto = bool (*)(uint32_t guestAddr, uint64_t width, uint64_t value);
void InstallExecutableWriteVeto(ExecutableWriteVeto veto);
bool VetoExecutableWrite(uint32_t guestAddr, uint64_t width, uint64_t value);
}  // namespace Memory
