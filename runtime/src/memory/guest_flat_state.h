// State of the flat mapping shared by its set-up and its fault handling; StateMutex() guards it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "memory/guest_flat.h"
#include "platform/virtual_memory.h"

namespace GuestFlat {
inline constexpr uint64_t kBlockBytes = 0x10000;  // the allocation and commit granule
inline constexpr uint32_t kBlockCount = static_cast<uint32_t>(kGuestSpaceBytes / kBlockBytes);
inline constexpr uint32_t kPageCount = static_cast<uint32_t>(kGuestSpaceBytes / platform::kPageBytes);

struct SectionKey {
  int32_t kind;
  uint32_t keyBase;  // the region's base for kind 0, else 0
  bool operator==(const SectionKey&) const = default;
};
struct SectionKeyHash {
  size_t operator()(const SectionKey& key) const {
    return static_cast<size_t>(static_cast<uint64_t>(key.kind) ^ (static_cast<uint64_t>(key.keyBase) * 8));
  }
};

struct Section {
  platform::BackingStore store;
  uint64_t size;
  uint8_t* alias;
};

struct MappedRegion {
  uint32_t base;
  uint64_t requestedSize;
  uint64_t viewSize;
  uint64_t offset;
  uint8_t* alias;
};

struct GuardedRange {
  uint32_t start;
  uint32_t end;  // exclusive
};

// What occupies a 64 KiB block of the reservation (the layer's own answer to "query the mapping").
enum class BlockState : uint8_t { Reserved, View, Committed };

struct FlatState {
  std::atomic<bool> initialized{false};
  std::atomic<uint8_t*> base{nullptr};
  std::unordered_map<SectionKey, Section, SectionKeyHash> sections;
  std::vector<MappedRegion> mappedRegions;
  std::vector<GuardedRange> deferredRanges;
  std::vector<GuardedRange> executableRanges;
  std::vector<uint8_t> executableProtectedPages;  // one per 4 KiB page, created on first use
  std::vector<BlockState> blocks = std::vector<BlockState>(kBlockCount, BlockState::Reserved);
  std::vector<RegionRequest> activeRegions;
};

FlatState& State();
std::mutex& StateMutex();

// The protection the flat view's pages in [startPage, endPage) should have, re-applied; mutex held.
void RestorePagesLocked(uint32_t startPage, uint64_t endPage);
bool IsExecutableProtectedLocked(uint32_t page);
bool IsDeferredProtectedLocked(uint32_t guestAddr);

constexpr uint64_t RoundDownPage(uint64_t value) { return value & ~(platform::kPageBytes - 1); }
constexpr uint64_t RoundUpPage(uint64_t value) { return (value + platform::kPageBytes - 1) & ~(platform::kPageBytes - 1); }
}  // namespace GuestFlat
