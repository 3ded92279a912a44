// The displayed-frame count.
#include "hle/vi/display_frames.h"

int32_t g_gxFrameCount = 0;
