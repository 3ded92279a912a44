// Frame-interpolation controls the entry points forward to (stand-in until interpolation lands).
#pragma once

#include <cstdint>

#include "tessera/tessera.h"

namespace tessera::gx {
namespace detail {
// 0 when interpolation is off, else 120, 180 or 240.
extern uint32_t g_frameInterpolationFps;
}  // namespace detail

// Accepts 120, 180 or 240 (anything else turns interpolation off); returns the in-between slot count.
uint32_t set_frame_interpolation_fps(uint32_t fps);
void report_producer_paced(bool paced);
void get_frame_interpolation_diagnostics(TesseraFrameInterpolationDiagnostics& out);
}  // namespace tessera::gx
