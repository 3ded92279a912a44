// Frame-interpolation controls the entry points forward to (stand-in until interpolation lands).
#pragma once

#include <array>
#include <cstdint>

#include "tessera/matrix.h"
#include "tessera/staging.h"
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

// In-between slots to render for the frame being sealed; 0 without interpolation data.
uint32_t interpolated_frame_count();
// At a new frame (not a continuation batch).
void begin_frame_interpolation();
// At the end of a frame's last batch, before the staging regions close.
void finalize_frame_interpolation();
// Instead of finalising, when a batch ends mid-frame or a frame is thrown away.
void drop_pending_frame_interpolation_uniforms();
bool frame_interpolation_replay_safe();
// After a draw merged into the last recorded one: adds the position/normal matrix slots of `pnMatrixMask`.
void extend_interpolation_draw(uint16_t pnMatrixMask);
// A split or an EFB-copy flush: the frame can no longer be replayed with interpolated transforms.
void mark_frame_interpolation_replay_unsafe();

// Identifies a draw across frames; all zero for a draw that is not recorded.
struct FrameInterpolationDrawIdentity {
  uint64_t id0 = 0, id1 = 0, id2 = 0, id3 = 0;
};

// Where a draw's matrices lie in its uniform block.
struct InterpolatedUniformLayout {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t projOffset = 0;
  uint64_t postexOffset = 0;
  uint64_t nrmOffset = 0;
  uint64_t currentPnSlot = 0;
  bool perVertexMatrices = false;
};

// Records the draw for matching against the previous frame; returns the per-slot copies of its block, all
// zero when the draw is not made replayable.
std::array<gfx::Range, 3> record_interpolation_draw(const FrameInterpolationDrawIdentity& identity,
                                                    const Mat4x4& projection, uint16_t pnMatrixMask,
                                                    const InterpolatedUniformLayout& layout);
}  // namespace tessera::gx
