// The guest executable's map symbols, a generated table that crash dumps use to name guest addresses.
#pragma once

#include <cstdint>
#include <optional>

struct GuestMapSymbolTable {
  uint32_t count;
  const uint32_t* addresses;  // ascending
  const char* const* names;   // parallel to addresses
};

struct GuestMapSymbol {
  uint32_t address;
  const char* name;
};

// Called by the generated unit during static initialisation; without it the table is empty.
void RegisterGuestMapSymbols(const GuestMapSymbolTable* table);
// The symbol with the greatest address not above `guestAddr`.
std::optional<GuestMapSymbol> FindGuestMapSymbolAtOrBelow(uint32_t guestAddr);
