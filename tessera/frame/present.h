// Timed presentation: the present schedule, the presenter thread, present timing and frame capture.
#pragma once

#include <webgpu/webgpu.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "tessera/frame/present_timing.h"
#include "tessera/gpu/gpu.h"

extern "C" {
// The present target (host steady-clock ns) and frame interval that time presentation; (0, 0) is unpaced.
void tessera_set_present_schedule(uint64_t anchorNanos, uint64_t intervalNanos);
void tessera_get_present_timing(TesseraPresentTiming* out);
// Writes frame `frame` of the graphics core to `path` ("frame_capture.bmp" when null) as a 32-bit BMP.
void tessera_request_frame_capture(uint32_t frame, const char* path);
// Writes every image presented for frame `frame`, after the overlay and in presentation order (the in-between
// images first, the frame itself last), as "<pathStem>_<index>.bmp"; "present_capture" when null.
void tessera_request_present_capture(uint32_t frame, const char* pathStem);
// Puts what EFB copies still owe guest RAM (all, or the one identified by `copy`) there now: their read-backs in
// flight land, then this frame's copies are written in the middle of the frame. Nothing owed costs nothing.
bool tessera_flush_efb_copies_to_ram();
bool tessera_flush_efb_copy_to_ram(const void* copy);
}

namespace tessera {
extern uint64_t g_presentScheduleBaseNanos;
extern uint64_t g_presentScheduleIntervalNanos;
// Set by the presenter, taken and cleared by the next frame begin.
extern std::atomic<bool> g_surfaceReconfigurePending;
extern std::atomic<bool> g_surfaceRecreatePending;

struct PresentationImage {
  webgpu::TextureWithSampler target;
  WGPUBindGroup bindGroup = nullptr;
  PresentationImage() = default;
  PresentationImage(const PresentationImage&) = delete;
  PresentationImage& operator=(const PresentationImage&) = delete;
  ~PresentationImage();
};

struct PresentationJob {
  std::shared_ptr<PresentationImage> image;
  int64_t targetNanos = 0;  // steady clock; 0 = at once
  bool repeat = false;
};

// A pooled image of slot 0 to 3 at this size; a free image of another size is dropped.
std::shared_ptr<PresentationImage> acquire_presentation_image(uint32_t slot, uint32_t width, uint32_t height);
// Copies the present source into the image.
void encode_presentation_snapshot(WGPUCommandEncoder encoder, const webgpu::PresentSource& source,
                                  const PresentationImage& image);
// After an interpolated frame's last submission: its jobs start past now and after the previous group.
void anchor_presentation_group(std::vector<PresentationJob>& jobs, uint32_t slots, uint64_t intervalNanos);
// Hands the jobs to the presenter thread (started on first use); presents on the calling thread when
// neither the worker nor interpolation needs it.
void publish_presentations(std::vector<PresentationJob> jobs, bool interpolating);
// Waits until the presenter has nothing queued and nothing in hand.
void wait_for_presenter_idle();
bool presenter_running();
// Surface presents that returned, since the process started.
uint64_t surface_present_count();
void stop_presenter();

// Frame capture inside encoding: copies the present source when `frame` is the requested one.
void prepare_frame_capture(WGPUCommandEncoder encoder, const webgpu::PresentSource& source, uint32_t frame);
// Present capture inside encoding: copies each presented image of `frame` when a capture asks for it.
void prepare_present_capture(WGPUCommandEncoder encoder, const std::vector<PresentationJob>& jobs, uint32_t frame);
// After the final submission: reads the copies back and writes the files.
void complete_frame_capture();
}  // namespace tessera
