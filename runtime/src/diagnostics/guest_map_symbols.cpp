// The registered guest map symbol table and its lookup.
#include "diagnostics/guest_map_symbols.h"

#include <algorithm>

namespace {
// Holds a pointer to one table and binary-searches it; nothing is copied, so the table and its
// arrays must outlive the lookups.
const GuestMapSymbolTable* g_guestMapSymbols = nullptr;
}  // namespace

void RegisterGuestMapSymbols(const GuestMapSymbolTable* table) { g_guestMapSymbols = table; }

std::optional<GuestMapSymbol> FindGuestMapSymbolAtOrBelow(uint32_t guestAddr) {
  const GuestMapSymbolTable* table = g_guestMapSymbols;
  if (table == nullptr || table->count == 0) return std::nullopt;
  const uint32_t* end = table->addresses + table->count;
  const uint32_t* above = std::upper_bound(table->addresses, end, guestAddr);
  if (above == table->addresses) return std::nullopt;
  // With addresses 0x100 and 0x200, 0x1FF has 0x200 above it and gives entry 0, while 0x200 itself
  // gives entry 1.
  const auto index = static_cast<size_t>(above - table->addresses) - 1;
  return GuestMapSymbol{table->addresses[index], table->names[index]};
}
