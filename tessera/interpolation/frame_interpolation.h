// Frame interpolation: recording of perspective draws with their transforms, matching against the previous
// frame, the interpolated uniform copies of the in-between slots, and the rate, pacing and diagnostics.
#pragma once

#include <array>
#include <cstdint>

#include "tessera/core/matrix.h"
#include "tessera/core/tessera.h"
#include "tessera/frame/staging.h"

namespace tessera::gx {
namespace detail {
// 0 when interpolation is off, else 120, 180 or 240.
extern uint32_t g_frameInterpolationFps;
}  // namespace detail

// Identifies one draw across frames; all zero for a draw that is not recorded.
struct FrameInterpolationDrawIdentity {
  uint64_t exactKey;         // changes with the vertex data
  uint64_t shapeHash;        // pipeline configuration, primitive, vertex count and format
  uint64_t bindingHash;      // texture bind group
  uint64_t matrixIndexHash;  // per-vertex position-matrix indices, 0 without
};

// Where a draw's matrices lie in its uniform block.
struct InterpolatedUniformLayout {
  const uint8_t* data;  // the block in the mapped uniform staging region, valid until the batch ends
  uint64_t size;
  uint64_t projectionOffset;
  uint64_t positionOffset;  // array of Mat3x4
  uint64_t normalOffset;    // array of Mat3x4
  uint64_t currentMatrixIndex;
  uint8_t indexed;  // both arrays hold all ten position/normal matrices
};

// Accepts 120, 180 or 240 (anything else turns interpolation off); resets pacing and the cumulative counters.
// Returns the slot target of the new rate. Game thread.
uint32_t set_frame_interpolation_fps(uint32_t fps);
// Once per presented frame before it ends: paced when fewer than two retraces elapsed since the last present.
void report_producer_paced(bool paced);
// Values of the last sealed frame and the counters since the rate was set; read without a lock.
void get_frame_interpolation_diagnostics(TesseraFrameInterpolationDiagnostics& out);

// In-between slots to render for the frame just sealed; 0 without interpolation data.
uint32_t interpolated_frame_count();
bool has_interpolated_frame();

// The calls below run with the renderer's GPU mutex held.
// At a new frame (not a continuation batch), before any draw of it is recorded.
void begin_frame_interpolation();
// Records a perspective draw whose uniform block was just written; returns its copies for slots 1 to 3, empty
// ranges where there is none. `projection` is the matrix written at the layout's projection offset.
std::array<gfx::Range, 3> record_interpolation_draw(const FrameInterpolationDrawIdentity& identity,
                                                    const Mat4x4& projection, uint16_t matrixMask,
                                                    const InterpolatedUniformLayout& layout);
// After a draw was merged into the draw recorded last: adds the matrix pairs of `matrixMask` it lacks.
void extend_interpolation_draw(uint16_t matrixMask);
// At the end of a frame's last batch, before the staging regions close: matches the frame's draws to the
// previous frame's, writes every slot copy and retires the frame.
void finalize_frame_interpolation();
// Instead of finalising, when a batch ends mid-frame or a frame is thrown away.
void drop_pending_frame_interpolation_uniforms();
bool frame_interpolation_replay_safe();
// A split or an EFB-copy flush: the frame can no longer be replayed with interpolated transforms.
void mark_frame_interpolation_replay_unsafe();
}  // namespace tessera::gx
