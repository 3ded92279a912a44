// The frame flags shared by the GX bridge and the VI present path.
#include "hle/gx/gx_frame_state.h"

bool g_tesseraFrameActive = false;
bool g_tesseraFrameHadWork = false;
