// The game's display-list call. Guest thread only.
#pragma once

#include <cstdint>

extern "C" {
// Hands the guest list [list, list + byteCount) to the graphics layer; a list outside guest memory is logged and
// dropped.
void GX__CallDisplayList_80039910(uint32_t list, uint32_t byteCount);
}
