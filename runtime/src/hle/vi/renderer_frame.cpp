// The renderer frame flags.
#include "hle/vi/renderer_frame.h"

bool g_tesseraFrameActive = false;
bool g_tesseraFrameHadWork = false;
