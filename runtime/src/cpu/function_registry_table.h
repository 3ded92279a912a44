// The registry's state and rules as an instantiable table; the process-wide registry wraps one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpu/static_indirect_dispatch.h"
#include "cpu/translated_function.h"

struct HostEntryRef {
  uint64_t hostFunction;
  uint64_t index;
};

class FunctionRegistryTable {
 public:
  // Fatal once frozen. An exact duplicate (kind, effective priority, tie key) is logged and dropped.
  void Register(TranslatedFunctionInfo info);
  // Fatal once frozen, or when a different profile is already registered.
  void RegisterProfile(const StaticIndirectDispatchTable* table);
  // Rebuilds the indexes, checks the profile and freezes; throws std::runtime_error when the check fails.
  void Finalize();

  bool frozen() const { return frozen_; }
  const StaticIndirectDispatchTable* profile() const { return profile_; }
  uint64_t takeOverCount() const { return priorityOverrideCount_; }

  const TranslatedFunctionInfo* FindByAddress(uint32_t guestAddr);
  const RawDispatchRecord* FindRawByAddress(uint32_t guestAddr);
  std::optional<TranslatedFunctionInfo> FindByHostAddress(uint64_t hostAddr);
  std::optional<TranslatedFunctionInfo> FindNearestByAddress(uint32_t guestAddr);

 private:
  void RebuildIndicesLocked();
  std::optional<std::string> CheckProfileLocked() const;
  const TranslatedFunctionInfo* WinnerLocked(uint32_t guestAddr) const;
  std::optional<TranslatedFunctionInfo> FindNearestLocked(uint32_t guestAddr) const;

  std::mutex mutex_;
  bool frozen_ = false;
  std::deque<TranslatedFunctionInfo> entries_;  // registration order; stable addresses
  std::unordered_map<uint32_t, size_t> winners_;
  std::unordered_map<uint32_t, std::vector<size_t>> addressEntries_;
  std::vector<HostEntryRef> hostIndex_;
  std::vector<RawDispatchRecord> dynamicRaw_;
  uint64_t priorityOverrideCount_ = 0;
  const StaticIndirectDispatchTable* profile_ = nullptr;
};
