// The frame cycle as the host drives it: begin, end, the frame worker and its waits, and the layer's two locks.
#pragma once

#include <webgpu/webgpu.h>

#include <chrono>
#include <cstdint>
#include <mutex>

#include "tessera/frame/present.h"
#include "tessera/frame/renderer_gpu_mutex.h"

extern "C" {
typedef void (*TesseraFrameWorkerWaitCallback)();

// Begins recording a frame; false when it must be skipped (then no frame is open).
bool tessera_begin_frame();
// Ends the recorded frame and hands it on for presentation.
void tessera_end_frame();
// Run between the 1 ms slices of every wait for the frame worker, with no lock held.
void tessera_set_frame_worker_wait_callback(TesseraFrameWorkerWaitCallback callback);
// Waits until the worker is idle. Between an end and the next begin the worker waits for that begin: this wait (as
// the next end and a drain do) opens the next frame itself. The bounded wait only waits.
bool tessera_wait_for_frame_worker();
bool tessera_wait_for_frame_worker_for(uint32_t timeoutMicros);
// The window's native pixel size (not the frame buffer's); either pointer may be null.
void TesseraGetSurfaceSize(int32_t* width, int32_t* height);
}

namespace tessera {
// Held while commands are decoded, a frame begins, a batch splits, a frame is sealed and encoded. Lock order:
// surface_mutex, then this, then queue_submit_mutex; the waits for the frame worker are made without this held
// (debug builds stop at a wait that would be).
RendererGpuMutex& renderer_gpu_mutex();
// Held around every queue submission and surface present (innermost).
std::mutex& queue_submit_mutex();
// Held by the presenter from acquire to present and by a frame begin that rebuilds the surface.
std::mutex& surface_mutex();
void submit_staging_commands(WGPUCommandBuffer commands);
WGPUCommandEncoder create_command_encoder(const char* label);
// Finishes the encoder into a command buffer of that label and submits it (the encoder stays the caller's).
void submit_encoder(WGPUCommandEncoder encoder, const char* label);
void wait_for_frame_worker();
std::chrono::steady_clock::duration wait_for_frame_worker_sealed();
bool wait_for_frame_worker_for(uint32_t timeoutMicros);
struct FrameWorkerWaits {
  uint64_t blocked = 0;  // waits for the worker (idle or sealed) that found it busy
  uint64_t atFrameBegin = 0;  // frame begins that waited for it to resynchronise the window
};
// Since the process started.
FrameWorkerWaits frame_worker_waits();
// Stops the worker (draining nothing: a frame in its hands is released) and joins it.
void stop_frame_worker();
// Whether frames are sealed and encoded on the worker (no frame debugger in the process); decided once.
bool frame_worker_requested();
}  // namespace tessera
