// Whether a renderer frame is open and whether GX work went into it; set by the VI present path and the GX
// bridge. Guest thread only.
#pragma once

// Set after a successful tessera_begin_frame, cleared after tessera_end_frame.
extern bool g_tesseraFrameActive;
// Set when GX work went into the open frame; cleared at presentation.
extern bool g_tesseraFrameHadWork;
