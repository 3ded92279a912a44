// The frame worker: seals and encodes frame N on its own thread while the game records frame N+1.
#include "tessera/frame/frame.h"

#include <condition_variable>
#include <optional>
#include <thread>

#include "tessera/core/capped_warning.h"
#include "tessera/core/logging.h"
#include "tessera/core/worker_thread.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/bind_group_cache.h"
#include "tessera/frame/common.h"
#include "tessera/frame/copy_hooks.h"
#include "tessera/frame/interpolation_hooks.h"
#include "tessera/frame/offscreen.h"
#include "tessera/frame/overlay_hooks.h"
#include "tessera/frame/present.h"
#include "tessera/gpu/surface_lock.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/gpu/window_hooks.h"
#include "tessera/platform/loaded_symbol.h"

namespace tessera {
namespace {
constexpr Module Log{"tessera"};
constexpr uint32_t kWaitSliceMicros = 1000;

enum class FrameWorkerPhase { Sealed = 0, Idle = 1 };
// Whether a frame begin starts the ImGui frame itself or leaves it to its caller.
enum class ImGuiFramePolicy { Begin = 0, Defer = 1 };

struct FrameWorker {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  std::thread::id threadId;
  bool started = false;
  bool stopRequested = false;
  bool frameSubmitted = false;
  bool sealed = true;
  bool idle = true;
  bool frameOpen = false;
  bool beginRequested = false;

  // A process that ends without tessera_shutdown (window closed, early exit) still stops the thread.
  ~FrameWorker() { stop_and_join(*this); }
};
FrameWorker g_frameWorker;
// The lock-free first look of a wait; the locked wait decides.
std::atomic<bool> g_sealedHint{true};
std::atomic<bool> g_idleHint{true};
TesseraFrameWorkerWaitCallback g_frameWorkerWaitCallback = nullptr;
// Waits by other threads that found the worker busy and blocked; those of a frame begin that had to resynchronise
// the window (the game then loses its overlap with the worker).
std::atomic<uint64_t> g_blockedWorkerWaits{0};
std::atomic<uint64_t> g_frameBeginWorkerWaits{0};

struct SealedFrameContext {
  WGPUCommandEncoder encoder = nullptr;
  webgpu::PresentSource presentSource{};
  uint64_t anchorNanos = 0;
  uint64_t intervalNanos = 0;
  uint32_t slots = 0;
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t frame = 0;
  bool interpolating = false;
  // The recorded draws may be replayed with interpolated transforms.
  bool replaySafe = false;
  gfx::SealedFrame sealedFrame;

  SealedFrameContext() = default;
  SealedFrameContext(const SealedFrameContext&) = delete;
  SealedFrameContext& operator=(const SealedFrameContext&) = delete;
  ~SealedFrameContext() {
    if (encoder != nullptr) wgpuCommandEncoderRelease(encoder);
    if (presentSource.bindGroup != nullptr) wgpuBindGroupRelease(presentSource.bindGroup);
    if (presentSource.texture != nullptr) wgpuTextureRelease(presentSource.texture);
  }
};

void SetSealed(bool value) {
  g_frameWorker.sealed = value;
  g_sealedHint = value;
}
void SetIdle(bool value) {
  g_frameWorker.idle = value;
  g_idleHint = value;
}

// Submits what the encoder holds and replaces it with a fresh one.
void SubmitAndRenew(WGPUCommandEncoder& encoder, const char* label) {
  submit_encoder(encoder, label);
  wgpuCommandEncoderRelease(encoder);
  encoder = create_command_encoder("Redraw encoder");
}

void StartImGuiFrame() { gfx::overlay_hooks().new_frame(webgpu::window_hooks().window_size()); }

bool WindowInSync() {
  const auto& surface = webgpu::g_graphicsConfig.surfaceConfig;
  return webgpu::window_hooks().is_presentable() && webgpu::g_surface != nullptr && !webgpu::window_hooks().native_resize_pending() &&
         webgpu::window_hooks().native_window_size_matches(surface.width, surface.height);
}

bool BeginFrameImpl(ImGuiFramePolicy policy, bool* imguiDeferred) {
  webgpu::fail_if_device_lost();
  if (g_surfaceReconfigurePending || !WindowInSync()) {
    wait_for_presenter_idle();
    [[maybe_unused]] webgpu::SurfaceLock windowLock;
    std::lock_guard surfaceLock(surface_mutex());
    std::lock_guard gpuLock(renderer_gpu_mutex());
    if (!webgpu::window_hooks().is_presentable()) {
      webgpu::release_surface();
      return false;
    }
    if (webgpu::window_hooks().is_paused()) return false;
    const bool reconfigure = g_surfaceReconfigurePending.exchange(false);
    const bool recreate = g_surfaceRecreatePending.exchange(false);
    if ((reconfigure || webgpu::g_surface == nullptr) && !webgpu::refresh_surface(recreate)) return false;
    if (webgpu::g_surface == nullptr) return false;
    const auto& surface = webgpu::g_graphicsConfig.surfaceConfig;
    if (webgpu::window_hooks().native_resize_pending() || !webgpu::window_hooks().native_window_size_matches(surface.width, surface.height)) {
      webgpu::window_hooks().sync_frame_buffer_size();
    }
  } else if (webgpu::window_hooks().is_paused()) {
    return false;
  }
  std::lock_guard gpuLock(renderer_gpu_mutex());
  if (policy == ImGuiFramePolicy::Begin) {
    StartImGuiFrame();
  } else if (imguiDeferred != nullptr) {
    *imguiDeferred = true;
  }
  return gfx::begin_frame();
}

void SealFrameLocked(SealedFrameContext& context) {
  if (context.encoder != nullptr) wgpuCommandEncoderRelease(context.encoder);
  context.encoder = create_command_encoder("Redraw encoder");
  gfx::copy_hooks().seal_ram_downloads();
  gfx::end_frame(context.encoder);
  context.slots = gfx::interpolation_hooks().interpolated_frame_count();
  context.interpolating = context.slots > 0;
  context.replaySafe = context.interpolating && gfx::interpolation_hooks().replay_safe();
  context.anchorNanos = g_presentScheduleBaseNanos;
  context.intervalNanos = g_presentScheduleIntervalNanos;
  const TesseraWindowSize size = webgpu::window_hooks().window_size();
  context.width = std::max(size.native_fb_width, 1u);
  context.height = std::max(size.native_fb_height, 1u);
  context.frame = gfx::current_frame();
  if (context.presentSource.bindGroup != nullptr) wgpuBindGroupRelease(context.presentSource.bindGroup);
  if (context.presentSource.texture != nullptr) wgpuTextureRelease(context.presentSource.texture);
  context.presentSource = webgpu::current_present_source();
  gfx::overlay_hooks().render_frame_data();
  gfx::copy_hooks().cancel_ram_copies();
  gfx::seal_frame(context.sealedFrame);
  gfx::expire_bind_group_cache();
}

// The image of slot `slot` (the real frame when it equals the slot count), copied from the present source.
PresentationJob SnapshotJob(SealedFrameContext& context, uint32_t slot, bool repeat) {
  PresentationJob job;
  job.image = acquire_presentation_image(slot, context.width, context.height);
  job.targetNanos = presentation_job_time(context.anchorNanos, context.intervalNanos, context.slots, slot);
  job.repeat = repeat;
  encode_presentation_snapshot(context.encoder, context.presentSource, *job.image);
  return job;
}

// One job per in-between slot, then the real frame's, in presentation order. Replayable frames render each slot
// with its interpolated transforms (submitted at once); the others repeat the real frame in every slot.
std::vector<PresentationJob> EncodeSealedFrame(SealedFrameContext& context) {
  std::vector<PresentationJob> jobs;
  if (context.replaySafe) {
    for (uint32_t slot = 0; slot < context.slots; ++slot) {
      gfx::render(context.sealedFrame, context.encoder, static_cast<int>(slot), false);
      jobs.push_back(SnapshotJob(context, slot, false));
      SubmitAndRenew(context.encoder, "Presentation slot command buffer");
    }
  }
  gfx::render(context.sealedFrame, context.encoder, -1, true);
  gfx::copy_hooks().encode_ram_downloads(context.encoder);
  if (!context.replaySafe) {
    for (uint32_t slot = 0; slot < context.slots; ++slot) jobs.push_back(SnapshotJob(context, slot, true));
  }
  jobs.push_back(SnapshotJob(context, context.slots, false));
  prepare_frame_capture(context.encoder, context.presentSource, context.frame);
  prepare_present_capture(context.encoder, jobs, context.frame);
  submit_encoder(context.encoder, "Presentation command buffer");
  anchor_presentation_group(jobs, context.slots, context.intervalNanos);
  complete_frame_capture();
  gfx::after_submit();
  return jobs;
}

// The decoded frame, with a frame buffer the guest left open ended: the frame is sealed on the EFB's pass.
void DrainFrame() {
  gx::fifo::drain();
  if (!gfx::is_offscreen()) return;
  static WarningCap cap{"frames ended inside an offscreen frame buffer"};
  warn_capped(Log, cap, "the frame ended inside GXCreateFrameBuffer's target: recording returns to the EFB");
  gfx::end_offscreen();
}

void EndFrameOnCallingThread() {
  webgpu::window_hooks().pump_events();
  DrainFrame();
  std::vector<PresentationJob> jobs;
  bool interpolating = false;
  {
    std::lock_guard gpuLock(renderer_gpu_mutex());
    SealedFrameContext context;
    SealFrameLocked(context);
    interpolating = context.interpolating;
    jobs = EncodeSealedFrame(context);
  }
  publish_presentations(std::move(jobs), interpolating);
}

void FrameWorkerMain() {
  std::unique_lock lock(g_frameWorker.mutex);
  g_frameWorker.threadId = std::this_thread::get_id();
  for (;;) {
    g_frameWorker.changed.wait(lock, [] { return g_frameWorker.stopRequested || g_frameWorker.frameSubmitted; });
    // A frame ended just before the stop is still sealed and presented.
    if (!g_frameWorker.frameSubmitted) break;
    g_frameWorker.frameSubmitted = false;
    lock.unlock();

    webgpu::fail_if_device_lost();
    std::optional<SealedFrameContext> context(std::in_place);
    std::vector<PresentationJob> jobs;
    {
      std::lock_guard gpuLock(renderer_gpu_mutex());
      SealFrameLocked(*context);
      // An interpolated frame is encoded after the next one is open, so the game records meanwhile.
      if (!context->interpolating) jobs = EncodeSealedFrame(*context);
    }
    if (!context->interpolating) publish_presentations(std::move(jobs), false);

    lock.lock();
    g_frameWorker.changed.wait(lock, [] { return g_frameWorker.stopRequested || g_frameWorker.beginRequested; });
    if (g_frameWorker.stopRequested) break;
    lock.unlock();
    bool imguiDeferred = false;
    const bool open = BeginFrameImpl(
        context->interpolating ? ImGuiFramePolicy::Defer : ImGuiFramePolicy::Begin, &imguiDeferred);
    lock.lock();
    g_frameWorker.frameOpen = open;
    // The request stands until the frame is open, so that a waiter can tell a begin on its way from none.
    g_frameWorker.beginRequested = false;
    SetSealed(true);
    if (context->interpolating) {
      lock.unlock();
      g_frameWorker.changed.notify_all();
      publish_presentations(EncodeSealedFrame(*context), true);
      if (imguiDeferred) {
        std::lock_guard gpuLock(renderer_gpu_mutex());
        StartImGuiFrame();
      }
      lock.lock();
    }
    SetIdle(true);
    lock.unlock();
    g_frameWorker.changed.notify_all();
    context.reset();
    lock.lock();
  }
  SetSealed(true);
  SetIdle(true);
  lock.unlock();
  g_frameWorker.changed.notify_all();
}

void EnsureFrameWorkerStarted() {
  std::lock_guard lock(g_frameWorker.mutex);
  if (g_frameWorker.started) return;
  g_frameWorker.stopRequested = false;
  g_frameWorker.frameSubmitted = false;
  SetSealed(true);
  SetIdle(true);
  g_frameWorker.beginRequested = false;
  g_frameWorker.started = true;
  g_frameWorker.thread = std::thread(FrameWorkerMain);
  Log.info("Enabled bounded asynchronous frame submission worker");
}

// The worker takes renderer_gpu_mutex on its way to a phase: a thread that holds it and waits would wait for ever.
void AssertWorkerCanReach() {
#ifndef NDEBUG
  if (renderer_gpu_mutex().held_by_this_thread()) {
    Log.fatal("lock order: a wait for the frame worker with renderer_gpu_mutex held");
  }
#endif
}

// One bounded wait for `phase`; runs the host's callback on timeout, outside the lock. `blocked` is set when the
// wait found the worker busy and waited for it.
bool WaitForPhaseFor(FrameWorkerPhase phase, uint32_t timeoutMicros, bool& blocked) {
  const std::atomic<bool>& hint = phase == FrameWorkerPhase::Sealed ? g_sealedHint : g_idleHint;
  if (hint) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutMicros);
  {
    std::unique_lock lock(g_frameWorker.mutex);
    if (!g_frameWorker.started || std::this_thread::get_id() == g_frameWorker.threadId) return true;
    const bool& flag = phase == FrameWorkerPhase::Sealed ? g_frameWorker.sealed : g_frameWorker.idle;
    if (timeoutMicros < 1 || flag) return flag;
    AssertWorkerCanReach();
    blocked = true;
    if (g_frameWorker.changed.wait_until(lock, deadline, [&flag] { return flag; })) return true;
  }
  if (g_frameWorkerWaitCallback != nullptr) g_frameWorkerWaitCallback();
  return false;
}

// A frame was ended and no begin has come since: the worker keeps the sealed frame until one does, and a wait
// without a bound (the next end, a drain between frames) would never return. Such a wait asks for that begin.
void RequestTheAwaitedBegin() {
  std::lock_guard lock(g_frameWorker.mutex);
  if (!g_frameWorker.started || g_frameWorker.sealed || g_frameWorker.beginRequested) return;
  if (std::this_thread::get_id() == g_frameWorker.threadId) return;
  g_frameWorker.beginRequested = true;
  g_frameWorker.changed.notify_all();
}

// Counts one blocked wait however many slices it takes.
void WaitForPhase(FrameWorkerPhase phase) {
  const std::atomic<bool>& hint = phase == FrameWorkerPhase::Sealed ? g_sealedHint : g_idleHint;
  if (hint) return;
  RequestTheAwaitedBegin();
  bool blocked = false;
  while (!WaitForPhaseFor(phase, kWaitSliceMicros, blocked)) {
  }
  if (blocked) ++g_blockedWorkerWaits;
}

bool WaitForPhaseOnce(FrameWorkerPhase phase, uint32_t timeoutMicros) {
  bool blocked = false;
  const bool reached = WaitForPhaseFor(phase, timeoutMicros, blocked);
  if (blocked) ++g_blockedWorkerWaits;
  return reached;
}
}  // namespace

RendererGpuMutex& renderer_gpu_mutex() {
  static RendererGpuMutex mutex;
  return mutex;
}

std::mutex& queue_submit_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::mutex& surface_mutex() {
  static std::mutex mutex;
  return mutex;
}

void submit_staging_commands(WGPUCommandBuffer commands) {
  std::lock_guard lock(queue_submit_mutex());
  wgpuQueueSubmit(webgpu::g_queue, 1, &commands);
}

WGPUCommandEncoder create_command_encoder(const char* label) {
  WGPUCommandEncoderDescriptor descriptor = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label(label);
  return wgpuDeviceCreateCommandEncoder(webgpu::g_device, &descriptor);
}

void submit_encoder(WGPUCommandEncoder encoder, const char* label) {
  WGPUCommandBufferDescriptor descriptor = WGPU_COMMAND_BUFFER_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label(label);
  WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, &descriptor);
  submit_staging_commands(commands);
  wgpuCommandBufferRelease(commands);
}

bool frame_worker_requested() {
  static const bool requested = [] {
    if (!platform::module_loaded("librenderdoc.so")) return true;
    Log.info("Disabled asynchronous frame submission worker for RenderDoc capture");
    return false;
  }();
  return requested;
}

void wait_for_frame_worker() { WaitForPhase(FrameWorkerPhase::Idle); }

std::chrono::steady_clock::duration wait_for_frame_worker_sealed() {
  if (g_sealedHint) return {};
  const auto start = std::chrono::steady_clock::now();
  WaitForPhase(FrameWorkerPhase::Sealed);
  return std::chrono::steady_clock::now() - start;
}

bool wait_for_frame_worker_for(uint32_t timeoutMicros) { return WaitForPhaseOnce(FrameWorkerPhase::Idle, timeoutMicros); }

FrameWorkerWaits frame_worker_waits() { return {g_blockedWorkerWaits, g_frameBeginWorkerWaits}; }

void stop_frame_worker() {
  if (!stop_and_join(g_frameWorker)) return;
  std::lock_guard lock(g_frameWorker.mutex);
  g_frameWorker.started = false;
  g_frameWorker.frameOpen = false;
}
}  // namespace tessera

using namespace tessera;

bool tessera_begin_frame() {
  // Before tessera_initialize and after tessera_shutdown there is no device: no frame opens and no worker starts.
  if (webgpu::g_device == nullptr) return false;
  webgpu::fail_if_device_lost();
  // The window's thread reads what the overlay's next frame needs of SDL; whoever starts that frame uses it.
  webgpu::window_hooks().pump_events();
  gfx::overlay_hooks().poll_window();
  if (!frame_worker_requested()) return BeginFrameImpl(ImGuiFramePolicy::Begin, nullptr);
  EnsureFrameWorkerStarted();
  const bool resync = !WindowInSync() || webgpu::window_hooks().is_paused();
  std::unique_lock lock(g_frameWorker.mutex);
  if (g_frameWorker.idle) {
    if (g_frameWorker.frameOpen) return true;
    lock.unlock();
    const bool open = BeginFrameImpl(ImGuiFramePolicy::Begin, nullptr);
    lock.lock();
    g_frameWorker.frameOpen = open;
    return open;
  }
  g_frameWorker.beginRequested = true;
  g_frameWorker.changed.notify_all();
  if (!resync) return true;
  lock.unlock();
  ++g_frameBeginWorkerWaits;
  wait_for_frame_worker();
  lock.lock();
  return g_frameWorker.frameOpen;
}

void tessera_end_frame() {
  // Without a device there is nothing to seal: the worker is never handed a frame to encode on none.
  if (webgpu::g_device == nullptr) return;
  webgpu::fail_if_device_lost();
  // Copies the guest may read and the frame's own read-backs do not carry reach guest RAM before the seal.
  gfx::copy_hooks().flush_ram_copies();
  if (!frame_worker_requested()) {
    gfx::overlay_hooks().draw_window_overlay();
    EndFrameOnCallingThread();
    return;
  }
  EnsureFrameWorkerStarted();
  wait_for_frame_worker();
  // The worker is idle: it has started the overlay's frame and touches it again only once this frame is handed on.
  gfx::overlay_hooks().draw_window_overlay();
  DrainFrame();
  {
    std::lock_guard lock(g_frameWorker.mutex);
    g_frameWorker.frameOpen = false;
    SetSealed(false);
    SetIdle(false);
    g_frameWorker.beginRequested = false;
    g_frameWorker.frameSubmitted = true;
  }
  g_frameWorker.changed.notify_all();
}

void tessera_set_frame_worker_wait_callback(TesseraFrameWorkerWaitCallback callback) {
  g_frameWorkerWaitCallback = callback;
}

bool tessera_wait_for_frame_worker() {
  wait_for_frame_worker();
  return true;
}

bool tessera_wait_for_frame_worker_for(uint32_t timeoutMicros) { return wait_for_frame_worker_for(timeoutMicros); }

void TesseraGetSurfaceSize(int32_t* width, int32_t* height) {
  TesseraWindowSize size{};
  if (webgpu::window_hooks().sdl_window() != nullptr) size = webgpu::window_hooks().window_size();
  if (width != nullptr) *width = static_cast<int32_t>(size.native_fb_width);
  if (height != nullptr) *height = static_cast<int32_t>(size.native_fb_height);
}
