// The stop for a GX entry the bridge has no replacement for.
#pragma once

#include <cstdint>

// Prints the entry and its guest address, shows the fatal popup and aborts. Never returns.
[[noreturn]] void HaltGX(uint32_t guestAddr, const char* name);
