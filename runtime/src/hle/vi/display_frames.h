// The count of the game's display copies, one per displayed frame; the GX bridge counts, the input code reads.
#pragma once

#include <cstdint>

extern int32_t g_gxFrameCount;
