// Whether a renderer frame is open and whether the GX bridge put work into it. Guest thread only.
#pragma once

// Set after a successful tessera_begin_frame, cleared after tessera_end_frame.
extern bool g_tesseraFrameActive;
// Set when GX work went into the open frame; cleared at presentation.
extern bool g_tesseraFrameHadWork;
