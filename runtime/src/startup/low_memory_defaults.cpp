// The operating-system globals in low guest memory that the game expects from the console's boot.
#include <fmt/format.h>

#include <cstdio>

#include "memory/memory.h"
#include "startup/system_bridge.h"

namespace SystemBridge {
namespace {
// Fills the low guest memory words that hold the game's identity, clocks, IOS versions and memory
// layout. SeedLowMemDefaults gathers the entries from the region sizes, the profile and the mods'
// reservations, and ApplyDefaults then writes them in one pass. Mem1ArenaHigh first lowers the top
// of the MEM1 arena below reserved ranges, so that the published arena does not cover them. Guest
// memory must already be set up, because the words are checked, read and written through Memory.
constexpr uint32_t kGameCode = 0x53515650;  // "SQVP"
constexpr uint32_t kArenaLow = 0x807E9080;
constexpr uint32_t kDefaultArenaHigh = 0x817F0520;
constexpr uint32_t kMem1End = 0x81800000;
constexpr uint32_t kMem2Base = 0x90000000;

struct LowMemDefault {
  uint32_t guestAddr;
  uint32_t value;
  const char* description;
  // A forced entry overwrites what is there; any other only fills a word that is still zero.
  bool forced;
};

void Log(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// Returns the lowest start among the accepted reservations, or the default top when there is none.
// Starts of 0x81700000 and 0x81600000 give 0x81600000 in either order, though the order decides
// how many log lines appear.
uint32_t Mem1ArenaHigh(const std::vector<RecompMod::MemoryReservation>& reservations) {
  uint32_t high = kDefaultArenaHigh;
  for (const RecompMod::MemoryReservation& reservation : reservations) {
    // A reservation that starts at or above the current top changes nothing, so duplicates are
    // skipped too. One ending exactly at kMem1End is still accepted.
    if (reservation.begin < kArenaLow || reservation.begin >= high || reservation.end > kMem1End) continue;
    Log(fmt::format("[mod] Reserved MEM1 range 0x{:X}-0x{:X} for {}; MEM1 arena hi now 0x{:X}", reservation.begin,
                    reservation.end, reservation.name, reservation.begin));
    high = reservation.begin;
  }
  return high;
}

uint32_t ApplyDefaults(const std::vector<LowMemDefault>& entries) {
  uint32_t written = 0;
  for (const LowMemDefault& entry : entries) {
    // A zero value is not written even when forced, and an address outside the configured memory
    // is skipped, not treated as an error.
    if (entry.value == 0 || !Memory::Contains(entry.guestAddr, 4)) continue;
    if (!entry.forced && Memory::Read32(entry.guestAddr) != 0) continue;
    Memory::Write32(entry.guestAddr, entry.value);
    ++written;
  }
  return written;
}
}  // namespace

// The result points into `config` and is valid only as long as its region list is; null means
// there is no region of that name.
const Memory::RegionConfig* FindRegionConfig(const Memory::Config& config, std::string_view name) {
  for (const Memory::RegionConfig& region : config.regions) {
    if (region.name == name) return &region;
  }
  return nullptr;
}

void SeedLowMemDefaults(const Memory::Config& config, uint32_t profileId,
                        const std::vector<RecompMod::MemoryReservation>& reservations) {
  const Memory::RegionConfig* mem1 = FindRegionConfig(config, "MEM1");
  const Memory::RegionConfig* mem2 = FindRegionConfig(config, "MEM2");
  // A missing region counts as size 0, which leaves out its whole block of entries below.
  const uint32_t s1 = mem1 != nullptr ? static_cast<uint32_t>(mem1->size) : 0;
  const uint32_t s2 = mem2 != nullptr ? static_cast<uint32_t>(mem2->size) : 0;

  std::vector<LowMemDefault> entries = {
      {0x80000000, kGameCode, "disc game code", false},
      {0x80000004, 0x30310100, "disc maker and disc number", false},
      {0x80003180, kGameCode, "OS copy of the application's game code", false},
      {0x80003194, kGameCode, "OS copy of the application's game name", false},
  };
  if (profileId == 1) entries.push_back({0x800017D8, 1, "runs on the recompiled runtime", true});
  const uint32_t arenaHigh = Mem1ArenaHigh(reservations);
  // The processor clock is three times the bus clock: 729,000,000 Hz against 243,000,000 Hz. The
  // running and the expected IOS version hold the same value, so change them together.
  entries.insert(entries.end(), {
                                    {0x800000CC, 5, "TV format EURGB60", false},
                                    {0x800000F8, 0x0E7BE2C0, "bus clock in Hz", false},
                                    {0x800000FC, 0x2B73A840, "processor clock in Hz", false},
                                    {0x80003140, 0x0037161F, "running IOS version", false},
                                    {0x80003144, 0x00030110, "running IOS build date", false},
                                    {0x80003188, 0x0037161F, "IOS version the title expects", false},
                                });
  // The legacy words and the 0x800031xx words repeat the same sizes and arena bounds and must
  // agree. With 24 MB, s1 is 0x01800000 and the MEM1 end becomes 0x81800000, which is kMem1End.
  if (s1 != 0) {
    entries.insert(entries.end(), {
                                      {0x80000028, s1, "legacy MEM1 size", true},
                                      {0x80000030, kArenaLow, "legacy MEM1 arena low", true},
                                      {0x80000034, arenaHigh, "legacy MEM1 arena high", true},
                                      {0x800000F0, s1, "legacy simulated MEM1 size", true},
                                      {0x80003100, s1, "physical MEM1 size", true},
                                      {0x80003104, s1, "simulated MEM1 size", true},
                                      {0x80003108, 0x80000000 + s1, "MEM1 end", true},
                                      {0x8000310C, kArenaLow, "MEM1 arena low", true},
                                      {0x80003110, arenaHigh, "MEM1 arena high", true},
                                  });
  }
  // The top of MEM2 is laid out downward from its size. With 64 MB (0x04000000) the IOS area is
  // 0x93FE0000 to 0x94000000, the IPC buffer is the 128 KB below it from 0x93FC0000, and the arena
  // ends at 0x93DC0000. The MEM2 end word excludes the IOS area, so these offsets have to move
  // together.
  if (s2 != 0) {
    entries.insert(entries.end(), {
                                      {0x80003118, s2, "physical MEM2 size", true},
                                      {0x8000311C, s2, "simulated MEM2 size", true},
                                      {0x80003120, kMem2Base + s2 - 0x20000, "MEM2 end", true},
                                      {0x80003124, 0x90000800, "MEM2 arena low", true},
                                      {0x80003128, kMem2Base + s2 - 0x240000, "MEM2 arena high", true},
                                      {0x80003130, kMem2Base + s2 - 0x40000, "IPC buffer low", true},
                                      {0x80003134, kMem2Base + s2 - 0x20000, "IPC buffer high", true},
                                      {0x80003138, 2, "Hollywood revision", true},
                                      {0x80003148, kMem2Base + s2 - 0x20000, "IOS reserved low", true},
                                      {0x8000314C, kMem2Base + s2, "IOS reserved high", true},
                                  });
  }
  const uint32_t written = ApplyDefaults(entries);
  if (written != 0) Log(fmt::format("[runtime] Seeded {} low-memory default(s)", written));
  if (s2 != 0 && written != 0) {
    // The figures are read back from guest memory, so the line shows what the guest will see; a
    // size of 0x04000000 shifted right by 20 prints as 64.
    Log(fmt::format("[runtime] MEM2 defaults active -> size={} MB, arena 0x{:X} - 0x{:X}",
                    Memory::Read32(0x8000311C) >> 20, Memory::Read32(0x80003124), Memory::Read32(0x80003128)));
  }
}
}  // namespace SystemBridge
