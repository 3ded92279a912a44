// The process-wide registry instance and its published lookups.
#include "cpu/translated_function_registry.h"

#include "cpu/function_registry_table.h"

// One function registry serves the whole process, and the static methods forward to it. An
// indirect call that misses its memo tries the published profile first, then the registry, and
// leaves the answer in the memo slot. Registrations and the profile must come before Finalize,
// which opens the fast lookups.
const StaticIndirectDispatchTable* g_publishedStaticIndirectDispatchTable = nullptr;

namespace {
FunctionRegistryTable& Registry() {
  // Built on first use, because registrations run in static initialisers and may come before this
  // unit's own.
  static FunctionRegistryTable table;
  return table;
}
}  // namespace

void TranslatedFunctionRegistry::Register(TranslatedFunctionInfo info) { Registry().Register(info); }

void TranslatedFunctionRegistry::Finalize() {
  Registry().Finalize();
  // Set last: if the check throws, the flag stays false and callers keep off the memos.
  lookupPublished_ = true;
}

const TranslatedFunctionInfo* TranslatedFunctionRegistry::FindByAddressPtrSlow(uint32_t guestAddr) {
  return Registry().FindByAddress(guestAddr);
}

const RawDispatchRecord* TranslatedFunctionRegistry::FindRawByAddressPtrSlow(uint32_t guestAddr) {
  return Registry().FindRawByAddress(guestAddr);
}

const RawDispatchRecord* TranslatedFunctionRegistry::FindRawByAddressPtrMiss(uint32_t guestAddr,
                                                                             IndirectRawDispatchMemoEntry& slot) {
  // A null table is accepted and simply finds nothing, so this works when no profile was
  // registered.
  const RawDispatchRecord* record = LookupStaticIndirectDispatch(g_publishedStaticIndirectDispatchTable, guestAddr);
  if (record == nullptr) record = FindRawByAddressPtrSlow(guestAddr);
  slot = {1, guestAddr, record};
  return record;
}

std::optional<TranslatedFunctionInfo> TranslatedFunctionRegistry::FindByHostAddress(uint64_t hostAddr) {
  return Registry().FindByHostAddress(hostAddr);
}

std::optional<TranslatedFunctionInfo> TranslatedFunctionRegistry::FindNearestByAddress(uint32_t guestAddr) {
  return Registry().FindNearestByAddress(guestAddr);
}

void RegisterStaticIndirectDispatchTable(const StaticIndirectDispatchTable* table) {
  Registry().RegisterProfile(table);
  g_publishedStaticIndirectDispatchTable = table;
}
