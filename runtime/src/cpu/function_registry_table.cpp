// Registration, the winner rule, index rebuilding, the profile check and the lookups.
#include "cpu/function_registry_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "fatal/runtime_crash.h"

namespace {
// Collects function registrations for guest addresses, picks one winner per address, and answers
// lookups by guest or host address. Register appends to entries_ and keeps the winner current; the
// other containers hold indexes into entries_ or records derived from it, so they can be rebuilt
// from it. Finalize rebuilds them, checks the generated profile against the winners and freezes
// the table. Registration must come before that, and raw dispatch records are handed out only
// after it.
constexpr uint64_t kLastHostFunctionSpan = 0x40000;
constexpr size_t kProfileRawReserve = 256;

[[noreturn]] void FatalRegistration(const std::string& logLine, std::string_view cause, std::string_view details) {
  fmt::print(stderr, "[runtime] {}\n", logLine);
  std::fflush(stderr);
  RuntimeCrash::AbortAfterFatalReport(cause, details);
}
}  // namespace

void FunctionRegistryTable::Register(TranslatedFunctionInfo info) {
  std::lock_guard lock(mutex_);
  if (frozen_) {
    FatalRegistration(
        fmt::format("ERROR: Attempted to register function after registry was finalized: 0x{:x} '{}'",
                    info.guestAddress, info.name != nullptr ? info.name : ""),
        "translated function registration failed",
        "A translated function was registered after guest execution had already been finalized.");
  }
  // The duplicate test and the winner rule below compare effective priorities, so the value must
  // be normalised before either runs.
  info.priority = EffectivePriority(info.priority, info.kind);

  std::vector<size_t>& atAddress = addressEntries_[info.guestAddress];
  for (size_t index : atAddress) {
    const TranslatedFunctionInfo& stored = entries_[index];
    if (stored.kind == info.kind && stored.priority == info.priority && stored.tieKey == info.tieKey) {
      fmt::print(stderr, "[runtime] Duplicate {} registration for {} (0x{:x}) ignored\n",
                 TranslatedFunctionKindName(info.kind), info.name != nullptr ? info.name : "", info.guestAddress);
      return;
    }
  }

  const size_t index = entries_.size();
  entries_.push_back(info);
  atAddress.push_back(index);

  // The first registration at an address wins by default; a later one replaces it only if
  // RegistrationBeats says so. The loser stays in entries_, where the duplicate test and the
  // nearest-address search still see it.
  auto [winner, inserted] = winners_.try_emplace(info.guestAddress, index);
  if (!inserted && RegistrationBeats(info, entries_[winner->second])) {
    winner->second = index;
    ++priorityOverrideCount_;
  }
  if (info.hostFunction != nullptr) {
    hostIndex_.push_back({reinterpret_cast<uint64_t>(info.hostFunction), index});
  }
}

void FunctionRegistryTable::RegisterProfile(const StaticIndirectDispatchTable* table) {
  std::lock_guard lock(mutex_);
  if (frozen_) {
    FatalRegistration("ERROR: Generated indirect dispatch table registered after finalization",
                      "translated dispatch initialization failed",
                      "A generated indirect-dispatch table was registered after the function registry was "
                      "finalized.");
  }
  if (profile_ != nullptr && profile_ != table) {
    FatalRegistration("ERROR: Multiple generated indirect dispatch profiles were linked",
                      "translated dispatch initialization failed",
                      "Multiple generated indirect-dispatch profiles were linked into the same product.");
  }
  profile_ = table;
}

// Expects the caller to hold mutex_. Replays entries_ in registration order, so the winners come
// out as Register left them; priorityOverrideCount_ is left alone because the takeovers were
// counted there already.
void FunctionRegistryTable::RebuildIndicesLocked() {
  winners_.clear();
  addressEntries_.clear();
  hostIndex_.clear();
  dynamicRaw_.clear();
  winners_.reserve(entries_.size());
  addressEntries_.reserve(entries_.size());

  for (size_t index = 0; index < entries_.size(); ++index) {
    const TranslatedFunctionInfo& info = entries_[index];
    addressEntries_[info.guestAddress].push_back(index);
    auto [winner, inserted] = winners_.try_emplace(info.guestAddress, index);
    if (!inserted && RegistrationBeats(info, entries_[winner->second])) winner->second = index;
    if (info.hostFunction != nullptr) {
      hostIndex_.push_back({reinterpret_cast<uint64_t>(info.hostFunction), index});
    }
  }
  std::sort(hostIndex_.begin(), hostIndex_.end(),
            [](const HostEntryRef& a, const HostEntryRef& b) { return a.hostFunction < b.hostFunction; });

  dynamicRaw_.reserve(profile_ != nullptr ? kProfileRawReserve : winners_.size());
  for (const auto& [guestAddr, index] : winners_) {
    const TranslatedFunctionInfo& info = entries_[index];
    if (info.entry == nullptr || info.rawDispatch == 0) continue;
    // The profile covers the translated winners; only natives need a dynamic record then.
    if (profile_ != nullptr && info.kind != TranslatedFunctionKind::kNative) continue;
    // Natives have r14..r31 put back after the call, except the one at kGuestLoadContextAddress,
    // whose changes to those registers stay in the context.
    const bool saveGprs = info.kind == TranslatedFunctionKind::kNative && guestAddr != kGuestLoadContextAddress;
    const uint32_t fprMask = info.nonvolatileFprMask & kNonvolatileFprMaskBits;
    // An entry that restores the registers itself is stored with flag 0, so the dispatcher does
    // not save them a second time.
    if (saveGprs && info.gprRestoringEntry != nullptr) {
      dynamicRaw_.push_back({guestAddr, info.gprRestoringEntry, fprMask, 0});
    } else {
      dynamicRaw_.push_back({guestAddr, info.entry, fprMask, static_cast<uint8_t>(saveGprs ? 1 : 0)});
    }
  }
  std::sort(dynamicRaw_.begin(), dynamicRaw_.end(),
            [](const RawDispatchRecord& a, const RawDispatchRecord& b) { return a.guestAddress < b.guestAddress; });
}

// Returns the first mismatch as a message, or nullopt when profile and registry agree. It checks
// both directions: each profile entry against the winner at its address, then each translated
// winner against the profile. profile_ must not be null here.
std::optional<std::string> FunctionRegistryTable::CheckProfileLocked() const {
  const StaticIndirectDispatchTable* table = profile_;
  if (table->name == nullptr || table->segments == nullptr || table->entries == nullptr || table->entryCount == 0) {
    return "Invalid generated indirect dispatch table";
  }
  const std::string name = table->name;
  for (uint64_t i = 0; i < table->entryCount; ++i) {
    const RawDispatchRecord& entry = table->entries[i];
    const uint32_t addr = entry.guestAddress;
    // Entries must be 4-byte aligned and strictly ascending, so 0x80001002 fails, as does a
    // repeated address. The lookup must lead back to this very entry, which shows that dispatch
    // can reach it.
    if ((addr & 3) != 0 || entry.entry == nullptr || (i > 0 && addr <= table->entries[i - 1].guestAddress) ||
        LookupStaticIndirectDispatch(table, addr) != &entry) {
      return fmt::format("Malformed generated indirect dispatch entry {} for profile '{}'", i, name);
    }
    const TranslatedFunctionInfo* winner = WinnerLocked(addr);
    if (winner == nullptr) {
      return fmt::format("Generated indirect dispatch target 0x{:x} is not registered for profile '{}'", addr, name);
    }
    // A profile is stale when a native has taken the address, or when the entry or FPR mask
    // differs from the winner's. Left in, it would send calls past the actual winner, because
    // FindRawByAddress asks the profile first.
    if (winner->kind == TranslatedFunctionKind::kNative || winner->entry != entry.entry ||
        (winner->nonvolatileFprMask & kNonvolatileFprMaskBits) != entry.nonvolatileFprMask || entry.saveGprs == 1) {
      return fmt::format("Stale generated indirect dispatch winner at 0x{:x} for profile '{}'", addr, name);
    }
  }
  for (const auto& [guestAddr, index] : winners_) {
    const TranslatedFunctionInfo& info = entries_[index];
    const bool translated = info.kind == TranslatedFunctionKind::kBase || info.kind == TranslatedFunctionKind::kMod;
    if (translated && info.entry != nullptr && LookupStaticIndirectDispatch(table, guestAddr) == nullptr) {
      return fmt::format("Generated indirect dispatch profile '{}' omits translated winner 0x{:x}", name, guestAddr);
    }
  }
  return std::nullopt;
}

void FunctionRegistryTable::Finalize() {
  if (priorityOverrideCount_ != 0) {
    fmt::print(stderr, "[runtime] {} registration(s) took over an address by priority\n", priorityOverrideCount_);
  }
  std::unique_lock lock(mutex_);
  if (frozen_) return;
  RebuildIndicesLocked();
  if (profile_ != nullptr) {
    // On failure the exception leaves frozen_ false, with the rebuilt indexes in place.
    if (std::optional<std::string> error = CheckProfileLocked()) {
      lock.unlock();
      throw std::runtime_error("[runtime] " + *error);
    }
  }
  // Only Register reads this map, and it is fatal from here on. Swapping with an empty map frees
  // the memory, which clear() need not do.
  std::unordered_map<uint32_t, std::vector<size_t>>().swap(addressEntries_);
  frozen_ = true;
}

const TranslatedFunctionInfo* FunctionRegistryTable::WinnerLocked(uint32_t guestAddr) const {
  auto found = winners_.find(guestAddr);
  return found != winners_.end() ? &entries_[found->second] : nullptr;
}

const TranslatedFunctionInfo* FunctionRegistryTable::FindByAddress(uint32_t guestAddr) {
  if (frozen_) return WinnerLocked(guestAddr);
  std::lock_guard lock(mutex_);
  if (const TranslatedFunctionInfo* winner = WinnerLocked(guestAddr)) return winner;
  for (const TranslatedFunctionInfo& info : entries_) {
    if (info.guestAddress == guestAddr) return &info;
  }
  return nullptr;
}

const RawDispatchRecord* FunctionRegistryTable::FindRawByAddress(uint32_t guestAddr) {
  if (!frozen_) return nullptr;
  if (const RawDispatchRecord* record = LookupStaticIndirectDispatch(profile_, guestAddr)) return record;
  auto found = std::lower_bound(dynamicRaw_.begin(), dynamicRaw_.end(), guestAddr,
                                [](const RawDispatchRecord& r, uint32_t addr) { return r.guestAddress < addr; });
  return found != dynamicRaw_.end() && found->guestAddress == guestAddr ? &*found : nullptr;
}

std::optional<TranslatedFunctionInfo> FunctionRegistryTable::FindByHostAddress(uint64_t hostAddr) {
  if (!frozen_) {
    std::lock_guard lock(mutex_);
    // Register appends to hostIndex_ unsorted, so before the freeze the index has to be sorted
    // again for the search below.
    RebuildIndicesLocked();
  }
  // Each function is taken to extend to the next registered start. With starts 0x1000 and 0x1400,
  // address 0x13ff finds 0x1400 as `after` and so belongs to 0x1000. The last function has no
  // successor and is given 0x40000 bytes, so 0x413ff is the last address that 0x1400 covers. An
  // address below the first start gives nullopt.
  auto after = std::upper_bound(hostIndex_.begin(), hostIndex_.end(), hostAddr,
                                [](uint64_t addr, const HostEntryRef& ref) { return addr < ref.hostFunction; });
  if (after == hostIndex_.begin()) return std::nullopt;
  const HostEntryRef& ref = *std::prev(after);
  const uint64_t end = after != hostIndex_.end() ? after->hostFunction : ref.hostFunction + kLastHostFunctionSpan;
  if (hostAddr >= end) return std::nullopt;
  return entries_[ref.index];
}

std::optional<TranslatedFunctionInfo> FunctionRegistryTable::FindNearestLocked(uint32_t guestAddr) const {
  const TranslatedFunctionInfo* nearest = nullptr;
  for (const TranslatedFunctionInfo& info : entries_) {
    if (info.guestAddress > guestAddr) continue;
    // The strict comparison keeps the earliest registration when several share the address, which
    // need not be the winner. Larger addresses were skipped above, so neither subtraction wraps.
    if (nearest == nullptr || guestAddr - info.guestAddress < guestAddr - nearest->guestAddress) nearest = &info;
  }
  if (nearest == nullptr) return std::nullopt;
  return *nearest;
}

std::optional<TranslatedFunctionInfo> FunctionRegistryTable::FindNearestByAddress(uint32_t guestAddr) {
  if (frozen_) return FindNearestLocked(guestAddr);
  std::lock_guard lock(mutex_);
  return FindNearestLocked(guestAddr);
}
