// The game's display-list call. Guest thread only.
#pragma once

#include <cstdint>

extern "C" {
// Plays the guest list [list, list + byteCount): whole in the graphics layer when it can decode it, else
// interpreted; a list outside guest memory is logged and dropped.
void GX__CallDisplayList_80039910(uint32_t list, uint32_t byteCount);
// Guest memory holding display lists was written: the write generations of its 64 KiB pages move.
void GxNotifyDisplayListMemoryWrite(uint32_t address, uint32_t size);
}
