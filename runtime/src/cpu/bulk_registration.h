// The record form of the generated registration tables.
#pragma once

#include <cstdint>

#include "cpu/translated_function.h"

struct BulkTranslatedFunctionRecord {
  uint32_t guestAddress;
  const char* name;  // may be null
  GuestEntry function;
  uint8_t kind;
  uint8_t noMask;  // 1: registered without an FPR mask
  uint32_t nonvolatileFprMask;
  uint32_t priority;
  uint64_t tieKey;
  uint8_t rawDispatch;
};

// The registration a record stands for: empty name for null, mask 0 with the no-mask flag, else bits 14..31.
TranslatedFunctionInfo InfoFromBulkRecord(const BulkTranslatedFunctionRecord& record);
void RegisterBulkTranslatedFunctions(const BulkTranslatedFunctionRecord* records, uint64_t count);
