// The game's GXBegin and GXEnd: they arm and end the per-vertex stream of the gather-pipe decoder, and GXBegin
// is one of the runtime's timing pump points. Guest thread only.
#pragma once

#include <cstdint>

extern "C" {
void GX__Begin_800357d0(uint32_t primitive, uint32_t format, uint32_t count);
void GX__End_80133a30();
void GX__End_80138110();
}
