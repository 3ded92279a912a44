// Registers the records of a generated registration table.
#include "cpu/bulk_registration.h"

#include "cpu/translated_function_registry.h"

// Turns table records into registrations and hands them to the registry one by one, in table
// order. The function pointer is carried twice, as the callable entry and as an untyped host
// address.
TranslatedFunctionInfo InfoFromBulkRecord(const BulkTranslatedFunctionRecord& record) {
  return {
      .guestAddress = record.guestAddress,
      .name = record.name != nullptr ? record.name : "",
      .tieKey = record.tieKey,
      .priority = record.priority,
      .nonvolatileFprMask = record.noMask != 0 ? 0u : record.nonvolatileFprMask & kNonvolatileFprMaskBits,
      .hostFunction = reinterpret_cast<const void*>(record.function),
      .entry = record.function,
      .rawDispatch = record.rawDispatch,
      .kind = record.kind,
  };
}

void RegisterBulkTranslatedFunctions(const BulkTranslatedFunctionRecord* records, uint64_t count) {
  // With a count of 0 the records pointer is never read.
  for (uint64_t i = 0; i < count; ++i) TranslatedFunctionRegistry::Register(InfoFromBulkRecord(records[i]));
}
