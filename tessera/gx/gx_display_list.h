// GX entry points of display lists: recording into the caller's buffer and calling recorded lists.
#pragma once

#include <cstdint>

// Game thread only. A list that overflows its buffer loses the values that did not fit.
void GXBeginDisplayList(void* list, uint32_t size);
// The recorded size rounded up to 32 bytes (zero padded), never past the buffer's bound.
uint32_t GXEndDisplayList();
// While recording, the list is copied whole into the recording list (or not at all); else decoded at once.
void GXCallDisplayList(const void* list, uint32_t byteCount);
// A list in host byte order, always decoded at once.
void GXCallDisplayListLE(const void* list, uint32_t byteCount);
