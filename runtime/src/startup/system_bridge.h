// Guest bring-up: guest memory, low-memory defaults, the executable's sections, the persistent context and the
// guest's own static constructors. Main thread, once, before the registry is finalized.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hle/mods/memory_reservations.h"
#include "memory/memory_regions.h"

namespace SystemBridge {
inline constexpr uint32_t kGuestStackTop = 0x81700000;
inline constexpr uint32_t kMainConstructorsFirst = 0x806542C0;
inline constexpr uint32_t kMainConstructorsLast = 0x8065485C;
inline constexpr uint32_t kRelConstructorsFirst = 0x8088F400;
inline constexpr uint32_t kRelConstructorsLast = 0x8088F700;

// The whole bring-up; exceptions of its steps propagate (a language exception inside a guest constructor too).
void Initialize();
void SeedLowMemDefaults(const Memory::Config& config);
// The same with the product profile and reservations given.
void SeedLowMemDefaults(const Memory::Config& config, uint32_t profileId,
                        const std::vector<RecompMod::MemoryReservation>& reservations);
// First region whose name equals `name` exactly; null when none.
const Memory::RegionConfig* FindRegionConfig(const Memory::Config& config, std::string_view name);
// Runs the constructor words [first, last] on the persistent context, each under the fault guard; returns how
// many returned. `faultLabel` names the table in the skip line ("DOL ctor" or "ctor"). The guard is armed only
// while g_suppressSehReporting is set.
uint32_t RunStaticConstructors(uint32_t first, uint32_t last, std::string_view faultLabel);
}  // namespace SystemBridge
