// The renderer's frame cycle as the VI code drives it: begin, end, the present schedule and the surface size.
#pragma once

#include <cstdint>

// Begins recording a frame; false when it must be skipped (then no frame is open).
bool tessera_begin_frame();
// Ends the recorded frame and hands it on for presentation.
void tessera_end_frame();
// The present target (host steady-clock ns) and frame interval that time presentation; (0, 0) is unpaced.
void tessera_set_present_schedule(uint64_t anchorNanos, uint64_t intervalNanos);
// The window surface size in pixels; either pointer may be null.
void TesseraGetSurfaceSize(int32_t* width, int32_t* height);

namespace tessera::frame {
// What the stand-in frame cycle received, for inspection until frames are sealed and presented.
struct FrameCalls {
  uint64_t begun = 0;
  uint64_t ended = 0;
  uint64_t anchorNanos = 0;
  uint64_t intervalNanos = 0;
};
FrameCalls recorded_calls();
}  // namespace tessera::frame
