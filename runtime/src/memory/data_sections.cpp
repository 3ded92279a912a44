// Copies the embedded section images into guest RAM, byte for byte.
#include "memory/data_sections.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>

#include "memory/memory_regions.h"

namespace {
// Remembers where the registered section array lies and copies its contents into guest RAM in one
// pass. The array is not duplicated, so it must outlive that pass, and a later registration
// replaces an earlier one. Registering has to come first: an early InitializeDataSections would
// find no sections and still count as done.
const GuestDataSection* g_sections = nullptr;
size_t g_sectionCount = 0;
bool g_dataInitialized = false;
}  // namespace

void RegisterGuestDataSections(const GuestDataSection* sections, size_t count) {
  g_sections = sections;
  g_sectionCount = count;
}

extern "C" void InitializeDataSections() {
  if (g_dataInitialized) return;
  g_dataInitialized = true;  // before copying: a second call never copies again
  std::fputs("[runtime] Initializing embedded data sections...\n", stdout);
  for (size_t i = 0; i < g_sectionCount; ++i) {
    const GuestDataSection& section = g_sections[i];
    // A section that is even partly unmapped is passed over without a Loaded line.
    if (!Memory::Contains(section.guestAddress, section.byteCount)) continue;
    std::memcpy(Memory::GetPointer(section.guestAddress, section.byteCount), section.bytes, section.byteCount);
    fmt::print(stdout, "[runtime]   Loaded {} ({} bytes) @ 0x{:08X}\n", section.name, section.byteCount,
               section.guestAddress);
  }
  std::fflush(stdout);
}

extern "C" bool IsDataSectionsInitialized() { return g_dataInitialized; }
