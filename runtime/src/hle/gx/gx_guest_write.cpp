// The renderer's guest-write hooks: its host views of MEM1 and MEM2 resolved to canonical guest addresses, read
// against and bumping the write generations of guest memory.
#include "hle/gx/gx_guest_write.h"

#include <cstdio>
#include <optional>

#include "memory/access_violation.h"
#include "memory/guest_ram_writes.h"
#include "memory/main_ram.h"
#include "memory/memory_regions.h"
#include "tessera/frame/common.h"

namespace GxGuestWrite {
namespace {
struct HostAlias {
  uintptr_t host = 0;
  uint64_t byteCount = 0;
  uint32_t guestBase = 0;
};
HostAlias g_aliases[2];

HostAlias ResolveAlias(uint32_t guestBase, uint32_t byteCount) {
  try {
    if (const uint8_t* host = Memory::GetPointer(guestBase, 1); host != nullptr) {
      return {reinterpret_cast<uintptr_t>(host), byteCount, guestBase};
    }
  } catch (const Memory::AccessViolation&) {
  }
  return {};
}

// The canonical guest address of a host range inside one alias (MEM1 first); none when it is not tracked.
std::optional<uint32_t> CanonicalOf(uintptr_t host, uint64_t byteCount) {
  if (host == 0 || byteCount == 0 || byteCount >= (1ull << 32)) return std::nullopt;
  for (const HostAlias& alias : g_aliases) {
    if (alias.host == 0 || byteCount > alias.byteCount || host < alias.host ||
        host - alias.host > alias.byteCount - byteCount) {
      continue;
    }
    return CanonicalizeGxMainRamAddress(alias.guestBase + static_cast<uint32_t>(host - alias.host));
  }
  return std::nullopt;
}

uint64_t GenerationHook(uintptr_t host, uint64_t byteCount) {
  const std::optional<uint32_t> canonical = CanonicalOf(host, byteCount);
  return canonical ? GenerationSum(*canonical, byteCount) : kUntracked;
}

void NotifyHook(uintptr_t host, uint64_t byteCount) {
  if (const std::optional<uint32_t> canonical = CanonicalOf(host, byteCount)) BumpGenerations(*canonical, byteCount);
}
}  // namespace

void InstallTesseraHooks() {
  g_aliases[0] = ResolveAlias(MainRam::kMem1.cached, MainRam::kMem1.byteCount);
  g_aliases[1] = ResolveAlias(MainRam::kMem2.cached, MainRam::kMem2.byteCount);
  if (g_aliases[0].host == 0 || g_aliases[1].host == 0) {
    std::fputs("[gx] guest RAM host aliases unavailable; texture source write tracking disabled\n", stderr);
    return;
  }
  tessera_set_guest_write_hooks(&GenerationHook, &NotifyHook);
  for (const HostAlias& alias : g_aliases) tessera_register_host_range(alias.host, alias.byteCount);
}
}  // namespace GxGuestWrite
