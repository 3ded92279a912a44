// The flat guest mapping: the fixed-base reservation, backing stores, views and page protections.
#include "memory/guest_flat.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>

#include "memory/guest_flat_state.h"
#include "platform/fault_handler.h"
#include "platform/file_size_limit.h"

namespace GuestFlat {
namespace {
// Builds one fixed host window over the 4 GiB guest space and controls access to it page by page.
// Initialize reserves the window, creates a backing store per section key, maps views at the guest
// addresses, then applies executable protection and installs the fault handler. Each store is also
// mapped outside the window as an alias, which HostPointer uses, so page protections set in the
// window do not affect access through it. The block table records what occupies each 64 KiB and
// decides which protections are possible. Functions ending in Locked need StateMutex() held by the
// caller.
constexpr uint32_t kMmioWindowBase = 0xCC000000;
constexpr uint64_t kMmioWindowBytes = 0x2000000;

std::string LastErrorText(std::string_view operation, int error) {
  return fmt::format("{} failed (errno={})", operation, error);
}

// Mirrors of a bank mask to the same offset and so share bytes: for kind 1, 0x80000000 and
// 0xC0000000 both give 0, while 0x81000000 gives 0x01000000. Kind 0 starts at 0 because its store
// is keyed by its own base.
uint64_t OffsetInStore(const RegionRequest& request) {
  switch (request.kind) {
    case 1: return request.base & 0x01FFFFFF;
    case 2: return request.base & 0x0FFFFFFF;
    default: return 0;
  }
}

// Requests of kind 1 share a single key whatever their base, and so do those of kind 2; this is
// what puts mirrors on one store.
SectionKey KeyOf(const RegionRequest& request) {
  return SectionKey{request.kind, request.kind == 0 ? request.base : 0};
}

uint64_t RoundUpBlock(uint64_t value) { return (value + kBlockBytes - 1) & ~(kBlockBytes - 1); }

// Order counts: the same regions listed in another order are a different layout.
bool SameLayout(const std::vector<RegionRequest>& a, const std::vector<RegionRequest>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RegionRequest& x, const RegionRequest& y) {
    return x.base == y.base && x.size == y.size && x.kind == y.kind;
  });
}

uintptr_t FlatAddress(uint64_t guestAddr) { return kFlatBase + guestAddr; }

bool ProtectPages(uint64_t startPage, uint64_t endPage, platform::Access access) {
  int error = 0;
  return platform::Protect(FlatAddress(startPage * platform::kPageBytes), (endPage - startPage) * platform::kPageBytes,
                           access, &error);
}

// Write-protects the whole pages of each executable range that lie in a view; StateMutex() held.
void ApplyExecutableProtectionLocked() {
  FlatState& state = State();
  // Ranges may be registered before the reservation exists; they stay in the list and take effect
  // when Initialize calls this again.
  if (state.base.load() == nullptr) return;
  for (const GuardedRange& range : state.executableRanges) {
    // Rounds inward so a page only partly inside the range stays writable. For 0x80001234 to
    // 0x80004010, pages 0x80002 and 0x80003 are protected.
    const uint64_t firstPage = RoundUpPage(range.start) / platform::kPageBytes;
    const uint64_t endPage = RoundDownPage(range.end) / platform::kPageBytes;
    for (uint64_t page = firstPage; page < endPage; ++page) {
      if (state.executableProtectedPages.empty()) state.executableProtectedPages.assign(kPageCount, 0);
      const uint64_t guestAddr = page * platform::kPageBytes;
      // Reserved blocks must keep no access, so only view pages are touched; the flag spares a
      // second call for pages covered by several ranges.
      if (state.executableProtectedPages[page] != 0 || state.blocks[guestAddr / kBlockBytes] != BlockState::View) {
        continue;
      }
      // The flag is set only on success, so a page that failed is tried again on the next call.
      if (ProtectPages(page, page + 1, platform::Access::Read)) state.executableProtectedPages[page] = 1;
    }
  }
}

void ResetLocked() {
  FlatState& state = State();
  for (const GuardedRange& range : state.deferredRanges) {
    RestorePagesLocked(static_cast<uint32_t>(RoundDownPage(range.start) / platform::kPageBytes),
                       RoundUpPage(range.end) / platform::kPageBytes);
  }
  state.deferredRanges.clear();
  // Stores and views stay mapped, so addresses already obtained from HostPointer remain valid
  // across a repeated Initialize.
  for (auto& [key, section] : state.sections) platform::ZeroBackingStore(section.store, section.alias);
  ApplyExecutableProtectionLocked();
}

void ReserveLocked() {
  FlatState& state = State();
  int error = 0;
  const uintptr_t placed = platform::ReserveFixed(kFlatBase, kReservationBytes, &error);
  if (placed == 0) {
    throw std::runtime_error(fmt::format(
        "Unable to reserve the 4 GiB flat guest address space at 0x{:x} (errno={}). The translated code addresses "
        "guest memory through this fixed base, so it cannot fall back to another one. Something else in this "
        "process reserved the 16 TiB region first - an injected DLL, an overlay or a debugging tool is the usual "
        "cause.",
        kFlatBase, error));
  }
  if (placed != kFlatBase) {
    throw std::runtime_error(
        "The flat guest reservation did not land on the fixed base the translated code was compiled against.");
  }
  state.base.store(reinterpret_cast<uint8_t*>(kFlatBase));
}

// Sizes each store to the furthest end any of its regions reaches. Two kind 2 regions of 0x4000000
// bytes at 0x90000000 and 0x94000000 have offsets 0 and 0x4000000, giving one store of 0x8000000
// bytes.
std::map<std::pair<int32_t, uint32_t>, uint64_t> CollectStoreSizes(const std::vector<RegionRequest>& requests) {
  std::map<std::pair<int32_t, uint32_t>, uint64_t> sizes;
  for (const RegionRequest& request : requests) {
    // MapViewsLocked skips empty regions too; otherwise its lookup could ask for a key that was
    // never created here.
    if (request.size == 0) continue;
    if ((request.base & 0xFFFF) != 0) {
      throw std::runtime_error(fmt::format(
          "Guest region base 0x{:x} is not 64 KiB aligned; the flat mapping cannot place it.", request.base));
    }
    const SectionKey key = KeyOf(request);
    const uint64_t offset = request.kind == 2 ? (request.base & 0x0FFF0000)
                            : request.kind == 1 ? (request.base & 0x01FF0000)
                                                : 0;
    uint64_t& size = sizes[{key.kind, key.keyBase}];
    size = std::max(size, request.size + offset);
  }
  return sizes;
}

void CreateStoresLocked(const std::map<std::pair<int32_t, uint32_t>, uint64_t>& sizes) {
  FlatState& state = State();
  for (const auto& [key, size] : sizes) {
    Section section{};
    section.size = RoundUpBlock(size);
    int error = 0;
    if (!platform::CreateBackingStore(section.size, &section.store, &error)) {
      // The limit is looked up only after a failure, to replace a bare error number with a message
      // the user can act on.
      if (const std::optional<uint64_t> limit = platform::FileSizeLimitBytes(); limit && section.size > *limit) {
        throw std::runtime_error(fmt::format(
            "Guest memory needs a backing store of {} bytes ({} MiB), but this process may write files of at most "
            "{} bytes (its file-size limit, ulimit -f). Start the game with a larger file-size limit, or none.",
            section.size, section.size >> 20, *limit));
      }
      throw std::runtime_error(LastErrorText("CreateFileMapping for guest RAM", error));
    }
    section.alias = platform::MapAliasView(section.store, &error);
    if (section.alias == nullptr) {
      throw std::runtime_error(LastErrorText("MapViewOfFile for the host guest-RAM alias", error));
    }
    // Recorded only once both the store and its alias exist, so a listed section has a usable
    // alias pointer.
    state.sections[SectionKey{key.first, key.second}] = section;
  }
}

// Views may only replace reserved space: overlapping regions are refused like a failed mapping.
bool BlocksReserved(uint64_t guestAddr, uint64_t byteCount) {
  const FlatState& state = State();
  // Also keeps the loop below inside the block table, which ends at 4 GiB.
  if (guestAddr + byteCount > kGuestSpaceBytes) return false;
  for (uint64_t block = guestAddr / kBlockBytes; block < (guestAddr + byteCount) / kBlockBytes; ++block) {
    if (state.blocks[block] != BlockState::Reserved) return false;
  }
  return true;
}

void MarkBlocks(uint64_t guestAddr, uint64_t byteCount, BlockState blockState) {
  for (uint64_t block = guestAddr / kBlockBytes; block < (guestAddr + byteCount) / kBlockBytes; ++block) {
    State().blocks[block] = blockState;
  }
}

void MapViewsLocked(const std::vector<RegionRequest>& requests) {
  FlatState& state = State();
  for (const RegionRequest& request : requests) {
    if (request.size == 0) continue;
    const Section& section = state.sections.at(KeyOf(request));
    const uint64_t offset = OffsetInStore(request);
    // The subtraction cannot wrap, because CollectStoreSizes made the store at least offset plus
    // size bytes long. Both operands are multiples of 64 KiB, as the block table requires.
    const uint64_t viewSize = std::min(section.size - offset, RoundUpBlock(request.size));
    // Preset for the case where BlocksReserved refuses first: MapViewAt is then not called and
    // sets no error.
    int error = EEXIST;
    if (!BlocksReserved(request.base, viewSize) ||
        !platform::MapViewAt(section.store, FlatAddress(request.base), offset, viewSize, &error)) {
      throw std::runtime_error(fmt::format(
          "Unable to map guest region 0x{:x} (+0x{:x}) into the flat reservation (errno={})", request.base,
          viewSize, error));
    }
    // Marking at once makes a later request in the same list fail if it overlaps this one.
    MarkBlocks(request.base, viewSize, BlockState::View);
    state.mappedRegions.push_back(MappedRegion{request.base, request.size, viewSize, offset, section.alias});
  }
}

bool HandleFaultFromPlatform(uintptr_t hostAddr, bool write) { return HandleAccessViolation(hostAddr, write); }
}  // namespace

FlatState& State() {
  static FlatState state;
  return state;
}

// Not recursive: code that holds it must call the Locked helpers, since Initialize,
// RegisterExecutableRange and the deferred-range functions lock it again and would deadlock.
std::mutex& StateMutex() {
  static std::mutex mutex;
  return mutex;
}

bool IsExecutableProtectedLocked(uint32_t page) {
  const FlatState& state = State();
  return !state.executableProtectedPages.empty() && state.executableProtectedPages[page] != 0;
}

// Rounds outward, unlike executable ranges: a range of a few bytes makes its whole page count as
// protected.
bool IsDeferredProtectedLocked(uint32_t guestAddr) {
  return std::any_of(State().deferredRanges.begin(), State().deferredRanges.end(), [&](const GuardedRange& range) {
    return RoundDownPage(range.start) <= guestAddr && guestAddr < RoundUpPage(range.end);
  });
}

void RestorePagesLocked(uint32_t startPage, uint64_t endPage) {
  // Derives the access from recorded state instead of a saved old value. Deferred protection wins
  // over executable protection, so a page under both stays inaccessible until its deferred range
  // is gone.
  auto accessOf = [](uint64_t page) {
    const uint64_t guestAddr = page * platform::kPageBytes;
    switch (State().blocks[guestAddr / kBlockBytes]) {
      case BlockState::Reserved: return platform::Access::None;
      case BlockState::Committed: return platform::Access::ReadWrite;
      case BlockState::View: break;
    }
    if (IsDeferredProtectedLocked(static_cast<uint32_t>(guestAddr))) return platform::Access::None;
    if (IsExecutableProtectedLocked(static_cast<uint32_t>(page))) return platform::Access::Read;
    return platform::Access::ReadWrite;
  };
  uint64_t runStart = startPage;
  // Merges neighbouring pages that need the same access into one call: read-write, read-write,
  // read, read-write takes three calls instead of four.
  while (runStart < endPage) {
    const platform::Access access = accessOf(runStart);
    uint64_t runEnd = runStart + 1;
    while (runEnd < endPage && accessOf(runEnd) == access) ++runEnd;
    ProtectPages(runStart, runEnd, access);
    runStart = runEnd;
  }
}

void Initialize(const std::vector<RegionRequest>& requests) {
  std::lock_guard lock(StateMutex());
  FlatState& state = State();
  if (state.initialized.load()) {
    if (!SameLayout(requests, state.activeRegions)) {
      throw std::runtime_error(
          "The flat guest address space is mapped once per process; a second Memory::Init requested a different "
          "region layout. Restart the process instead of remapping.");
    }
    ResetLocked();
    return;
  }
  // If an earlier attempt threw after reserving, the reservation is still held and must not be
  // requested again.
  if (state.base.load() == nullptr) ReserveLocked();
  CreateStoresLocked(CollectStoreSizes(requests));
  MapViewsLocked(requests);
  // The MMIO window stays reserved and inaccessible; nothing may be mapped over it.
  if (!BlocksReserved(kMmioWindowBase, kMmioWindowBytes)) {
    throw std::runtime_error(LastErrorText("committing the no-access MMIO window", EEXIST));
  }
  // Must follow MapViewsLocked, because ranges registered earlier are applied only to blocks
  // already marked as views.
  ApplyExecutableProtectionLocked();
  int error = 0;
  if (!platform::InstallFaultHandler(kFlatBase, kFlatBase + kGuestSpaceBytes, kFlatBase + kGuestSpaceBytes,
                                     &HandleFaultFromPlatform, &error)) {
    throw std::runtime_error(LastErrorText("AddVectoredExceptionHandler", error));
  }
  state.activeRegions = requests;
  // Set last: IsActive() and HostPointer test this flag without the mutex, so it may turn true
  // only when the region list is complete.
  state.initialized.store(true);
  fmt::print(stderr, "[memory] guest address space reserved at 0x{:x} ({} regions, {} backing stores)\n", kFlatBase,
             state.mappedRegions.size(), state.sections.size());
  std::fflush(stderr);
}

bool IsActive() { return State().initialized.load(); }

uint8_t* HostPointer(uint32_t guestAddr) {
  if (!IsActive()) return nullptr;
  // Read without the lock; this relies on the list not changing once initialized is set.
  for (const MappedRegion& region : State().mappedRegions) {
    // Comparing the distance from the base avoids computing the region's end, which may not fit 32
    // bits. The limit is the requested size, not the rounded view size.
    if (guestAddr >= region.base && guestAddr - region.base < region.requestedSize) {
      return region.alias + region.offset + (guestAddr - region.base);
    }
  }
  return nullptr;
}

void RegisterExecutableRange(uint32_t start, uint32_t end) {
  std::lock_guard lock(StateMutex());
  FlatState& state = State();
  if (start >= end) return;
  // Only an exact repeat is dropped. Overlapping ranges are all kept, and the per-page flags stop
  // double work.
  const bool known = std::any_of(state.executableRanges.begin(), state.executableRanges.end(),
                                 [&](const GuardedRange& range) { return range.start == start && range.end == end; });
  if (known) return;
  state.executableRanges.push_back(GuardedRange{start, end});
  ApplyExecutableProtectionLocked();
}

void ProtectDeferredRange(uint32_t guestBase, uint64_t byteCount) {
  if (byteCount == 0 || !IsActive() || guestBase + byteCount > kGuestSpaceBytes) return;
  std::lock_guard lock(StateMutex());
  // Listed only if the protection took effect. Protecting the same range twice lists it twice, so
  // it takes two unprotect calls to reopen it.
  if (ProtectPages(RoundDownPage(guestBase) / platform::kPageBytes,
                   RoundUpPage(guestBase + byteCount) / platform::kPageBytes, platform::Access::None)) {
    State().deferredRanges.push_back(GuardedRange{guestBase, static_cast<uint32_t>(guestBase + byteCount)});
  }
}

void UnprotectDeferredRange(uint32_t guestBase, uint64_t byteCount) {
  if (byteCount == 0 || !IsActive()) return;
  std::lock_guard lock(StateMutex());
  std::vector<GuardedRange>& ranges = State().deferredRanges;
  const uint32_t end = static_cast<uint32_t>(guestBase + byteCount);
  // Both ends must match an earlier ProtectDeferredRange call; asking for part of a range changes
  // nothing.
  const auto found = std::find_if(ranges.begin(), ranges.end(),
                                  [&](const GuardedRange& range) { return range.start == guestBase && range.end == end; });
  if (found == ranges.end()) return;
  const GuardedRange range = *found;
  // Must precede the restore, which consults this list and would otherwise keep the pages
  // inaccessible. Pages shared with another listed range stay closed.
  ranges.erase(found);
  // The end comes from byteCount because a range reaching 4 GiB is stored with an end of 0.
  RestorePagesLocked(static_cast<uint32_t>(RoundDownPage(range.start) / platform::kPageBytes),
                     RoundUpPage(static_cast<uint64_t>(range.start) + byteCount) / platform::kPageBytes);
}
}  // namespace GuestFlat
