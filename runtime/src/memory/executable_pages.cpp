// The executable-page bitmaps and the installed write veto.
#include "memory/executable_pages.h"

namespace RecompMod {
// Holds the marks of executable pages at three grains, 4 KiB, 64 KiB and 1 MiB, and the veto that
// judges writes to them. Marks are only ever added here, and all three grains are set together.
uint8_t g_executableWriteGuardPages[kGuardPageCount];
uint8_t g_executableWriteGuardCoarsePages[kGuardMiBCount];
uint8_t g_executableWriteGuardMidPages[kGuardMidPageCount];
}  // namespace RecompMod

namespace Memory {
namespace {
bool NoVeto(uint32_t, uint64_t, uint64_t) { return false; }
ExecutableWriteVeto g_veto = &NoVeto;
}  // namespace

void MarkExecutablePages(uint32_t start, uint32_t end) {
  if (start >= end) return;
  // `end` is exclusive: 0x80001000 to 0x80002000 marks page 0x80001 alone.
  for (uint32_t page = start >> 12; page <= (end - 1) >> 12; ++page) RecompMod::g_executableWriteGuardPages[page] = 1;
  for (uint32_t mid = start >> 16; mid <= (end - 1) >> 16; ++mid) RecompMod::g_executableWriteGuardMidPages[mid] = 1;
  for (uint32_t mib = start >> 20; mib <= (end - 1) >> 20; ++mib) RecompMod::g_executableWriteGuardCoarsePages[mib] = 1;
}

// Null brings NoVeto back, so g_veto can be called without a check.
void InstallExecutableWriteVeto(ExecutableWriteVeto veto) { g_veto = veto != nullptr ? veto : &NoVeto; }
bool VetoExecutableWrite(uint32_t guestAddr, uint64_t width, uint64_t value) { return g_veto(guestAddr, width, value); }
}  // namespace Memory
