// The process-wide registry of translated functions and native replacements.
#pragma once

#include <cstdint>
#include <optional>

#include "cpu/dispatch_memo.h"
#include "cpu/static_indirect_dispatch.h"
#include "cpu/translated_function.h"

class TranslatedFunctionRegistry {
 public:
  // Registrations happen in static initialisers; one after Finalize is fatal.
  static void Register(TranslatedFunctionInfo info);
  // Checks the profile against the winners and publishes the lock-free lookups. Throws std::runtime_error when the
  // check fails (the registry then stays open).
  static void Finalize();

  static const TranslatedFunctionInfo* FindByAddressPtrSlow(uint32_t guestAddr);
  // Null before Finalize.
  static const RawDispatchRecord* FindRawByAddressPtrSlow(uint32_t guestAddr);
  // Looks up the published profile, then the slow path, and fills `slot` with the result (a miss included).
  static const RawDispatchRecord* FindRawByAddressPtrMiss(uint32_t guestAddr, IndirectRawDispatchMemoEntry& slot);
  static std::optional<TranslatedFunctionInfo> FindByHostAddress(uint64_t hostAddr);
  static std::optional<TranslatedFunctionInfo> FindNearestByAddress(uint32_t guestAddr);

  // Set by Finalize: from then on the dispatch may use its memos and the call templates may cache lookups.
  static inline bool lookupPublished_ = false;
};

void RegisterStaticIndirectDispatchTable(const StaticIndirectDispatchTable* table);

// The profile that indirect calls consult first; written once before Finalize.
extern const StaticIndirectDispatchTable* g_publishedStaticIndirectDispatchTable;
