// The guest executable's section images, embedded by the translator and copied into guest RAM at bring-up.
#pragma once

#include <cstddef>
#include <cstdint>

struct GuestDataSection {
  const char* name;
  uint32_t guestAddress;
  const uint8_t* bytes;  // guest byte order
  uint32_t byteCount;
};

// Called by the generated unit during static initialisation, with the sections in copy order.
void RegisterGuestDataSections(const GuestDataSection* sections, size_t count);

// Copies every section whose whole range is mapped, once per process; later calls do nothing.
extern "C" void InitializeDataSections();
extern "C" bool IsDataSectionsInitialized();
