// The presenter thread: timed presents of encoded frames, surface recovery, present timing and frame captures.
#include "tessera/frame/present.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "tessera/core/logging.h"
#include "tessera/core/precise_wait.h"
#include "tessera/core/worker_thread.h"
#include "tessera/frame/capture_readback.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/fullscreen_pass.h"
#include "tessera/frame/overlay_hooks.h"
#include "tessera/gpu/surface_lock.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/gpu/window_hooks.h"
#include "tessera/platform/precise_sleep.h"

namespace tessera {
uint64_t g_presentScheduleBaseNanos = 0;
uint64_t g_presentScheduleIntervalNanos = 0;
std::atomic<bool> g_surfaceReconfigurePending{false};
std::atomic<bool> g_surfaceRecreatePending{false};

namespace {
constexpr Module Log{"tessera"};
constexpr size_t kPresentationSlots = 4;
constexpr uint32_t kNoCapture = 0xFFFFFFFF;
constexpr int64_t kStallNanos = 250'000'000;
constexpr int64_t kStallRebuildSpacingNanos = 5'000'000'000;
constexpr int64_t kDropWarningSpacingNanos = 1'000'000'000;

std::array<std::vector<std::shared_ptr<PresentationImage>>, kPresentationSlots> g_presentationImagePools;

struct Presenter {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  std::deque<PresentationJob> queue;
  bool running = false;
  bool stopRequested = false;
  bool presenting = false;
  uint64_t droppedSinceWarning = 0;
  int64_t lastWarning = 0;

  // A process that ends without tessera_shutdown still stops the thread (after the queued jobs).
  ~Presenter() { stop_and_join(*this); }
};
Presenter g_presenter;
std::atomic<bool> g_presenterStarted{false};

std::mutex g_presentTimingMutex;
PresentTimingRing g_presentTiming;

uint32_t s_consecutiveStalledPresents = 0;
int64_t s_lastStallRebuild = 0;
int64_t s_lastGroupAnchor = 0;

uint32_t g_captureFrame = kNoCapture;
std::string g_captureOutputPath;

// Copies encoded into the frame's last command buffer, written after its submission.
std::vector<CaptureReadback> g_pendingCaptures;

struct PresentCaptureRequest {
  uint32_t frame;
  std::string pathStem;
};
// Requested by the game thread, taken by the thread that encodes the frame.
std::mutex g_presentCaptureMutex;
std::vector<PresentCaptureRequest> g_presentCaptureRequests;

// The request for `frame`, if any; requests for earlier frames are reported missed and dropped.
std::optional<PresentCaptureRequest> TakePresentCaptureRequest(uint32_t frame) {
  std::lock_guard lock(g_presentCaptureMutex);
  std::optional<PresentCaptureRequest> taken;
  std::erase_if(g_presentCaptureRequests, [&](PresentCaptureRequest& request) {
    if (request.frame > frame) return false;
    if (request.frame == frame) {
      taken = std::move(request);
    } else {
      Log.error("Missed requested present capture {} (current frame {})", request.frame, frame);
    }
    return true;
  });
  return taken;
}

int64_t Now() { return platform::steady_now_nanos(); }
double Ms(int64_t nanos) { return static_cast<double>(nanos) / 1e6; }

void RecordSuccessfulPresent(bool repeat) {
  std::lock_guard lock(g_presentTimingMutex);
  g_presentTiming.record(Now(), repeat);
}

bool SurfaceMatchesWindow() {
  const auto& surface = webgpu::g_graphicsConfig.surfaceConfig;
  return webgpu::window_hooks().native_window_size_matches(surface.width, surface.height);
}

// Sets the recovery flags for a failed acquire; true when the texture can be used.
bool AcceptAcquired(WGPUSurfaceGetCurrentTextureStatus status) {
  switch (status) {
    case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal:
      return true;
    case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal:
      Log.info("Surface texture is suboptimal, deferring swapchain reconfiguration");
      g_surfaceReconfigurePending = true;
      return true;
    case WGPUSurfaceGetCurrentTextureStatus_Timeout:
      Log.warn("Surface texture acquisition timed out");
      return false;
    case WGPUSurfaceGetCurrentTextureStatus_Outdated:
      Log.info("Surface texture is {}, reconfiguring swapchain", "Outdated");
      g_surfaceReconfigurePending = true;
      return false;
    case WGPUSurfaceGetCurrentTextureStatus_Lost:
      Log.warn("Surface texture is {}, requesting surface recreation", "Lost");
      g_surfaceRecreatePending = true;
      g_surfaceReconfigurePending = true;
      return false;
    case WGPUSurfaceGetCurrentTextureStatus_Error:
      Log.warn("Surface texture is {}, deferring surface recovery", "Error");
      g_surfaceReconfigurePending = true;
      return false;
    default:
      Log.error("Failed to get surface texture: {}", "");
      return false;
  }
}

struct PresentTimes {
  int64_t surfaceLock = 0, acquire = 0, encode = 0, finish = 0, submit = 0, scheduleWait = 0, present = 0;
};

void CheckStall(int64_t total, const PresentTimes& t) {
  if (total < kStallNanos) {
    s_consecutiveStalledPresents = 0;
    return;
  }
  bool rebuild = false;
  if (t.acquire + t.encode + t.finish + t.submit + t.present < kStallNanos) {
    s_consecutiveStalledPresents = 0;
  } else if (++s_consecutiveStalledPresents >= 3) {
    const int64_t now = Now();
    if (s_lastStallRebuild == 0 || now - s_lastStallRebuild >= kStallRebuildSpacingNanos) {
      s_lastStallRebuild = now;
      s_consecutiveStalledPresents = 0;
      rebuild = true;
    }
  }
  Log.warn("Presentation job took {:.1f} ms (surface lock {:.1f}, acquire {:.1f}, encode {:.1f}, finish {:.1f}, "
           "submit {:.1f}, schedule wait {:.1f}, present {:.1f}){}",
           Ms(total), Ms(t.surfaceLock), Ms(t.acquire), Ms(t.encode), Ms(t.finish), Ms(t.submit),
           Ms(t.scheduleWait), Ms(t.present), rebuild ? "; rebuilding the surface" : "");
  if (rebuild) g_surfaceReconfigurePending = true;
}

void PresentLocked(const PresentationJob& job, PresentTimes& times) {
  if (webgpu::window_hooks().native_resize_pending() || !webgpu::window_hooks().is_presentable() ||
      (!g_surfaceReconfigurePending && webgpu::g_surface != nullptr && !SurfaceMatchesWindow())) {
    return;
  }
  int64_t mark = Now();
  const auto lap = [&mark] {
    const int64_t now = Now();
    return now - std::exchange(mark, now);
  };
  if (webgpu::g_surface == nullptr) {
    g_surfaceReconfigurePending = true;
    return;
  }
  WGPUSurfaceTexture current = WGPU_SURFACE_TEXTURE_INIT;
  wgpuSurfaceGetCurrentTexture(webgpu::g_surface, &current);
  times.acquire = lap();
  if (!AcceptAcquired(current.status)) {
    if (current.texture != nullptr) wgpuTextureRelease(current.texture);
    return;
  }
  WGPUTextureView view = wgpuTextureCreateView(current.texture, nullptr);
  WGPUCommandEncoderDescriptor encoderDescriptor = WGPU_COMMAND_ENCODER_DESCRIPTOR_INIT;
  encoderDescriptor.label = webgpu::Label("Presentation encoder");
  WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(webgpu::g_device, &encoderDescriptor);
  gfx::encode_fullscreen_pass(encoder, "Presentation copy pass", view, webgpu::g_CopyPipeline, job.image->bindGroup);
  times.encode = lap();
  WGPUCommandBufferDescriptor bufferDescriptor = WGPU_COMMAND_BUFFER_DESCRIPTOR_INIT;
  bufferDescriptor.label = webgpu::Label("Presentation command buffer");
  WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, &bufferDescriptor);
  times.finish = lap();
  submit_staging_commands(commands);
  times.submit = lap();
  if (job.targetNanos != 0) wait_until_precise(job.targetNanos);
  times.scheduleWait = lap();
  if (!g_surfaceReconfigurePending && !webgpu::window_hooks().native_resize_pending() && webgpu::window_hooks().is_presentable() &&
      SurfaceMatchesWindow()) {
    {
      std::lock_guard lock(queue_submit_mutex());
      wgpuSurfacePresent(webgpu::g_surface);
    }
    RecordSuccessfulPresent(job.repeat);
  }
  times.present = lap();
  wgpuCommandBufferRelease(commands);
  wgpuCommandEncoderRelease(encoder);
  wgpuTextureViewRelease(view);
  wgpuTextureRelease(current.texture);
}

void PresentPresentationJob(const PresentationJob& job) {
  const int64_t start = Now();
  if (g_surfaceReconfigurePending || webgpu::window_hooks().native_resize_pending() || !webgpu::window_hooks().is_presentable()) return;
  PresentTimes times;
  {
    [[maybe_unused]] webgpu::SurfaceLock windowLock;
    std::lock_guard surfaceLock(surface_mutex());
    times.surfaceLock = Now() - start;
    PresentLocked(job, times);
  }
  CheckStall(Now() - start, times);
}

void PresenterMain() {
  int error = 0;
  if (!platform::raise_thread_priority(&error)) {
    Log.warn("Could not raise the asynchronous presenter thread priority: {}", std::strerror(error));
  }
  if (!platform::set_thread_timer_slack(1, &error)) {
    Log.warn("Could not set the presenter thread's timer slack: error {}", error);
  }
  std::unique_lock lock(g_presenter.mutex);
  for (;;) {
    g_presenter.changed.wait(lock, [] { return !g_presenter.queue.empty() || g_presenter.stopRequested; });
    if (g_presenter.queue.empty()) break;
    PresentationJob job = std::move(g_presenter.queue.front());
    g_presenter.queue.pop_front();
    g_presenter.presenting = true;
    lock.unlock();
    g_presenter.changed.notify_all();
    PresentPresentationJob(job);
    job.image.reset();
    lock.lock();
    g_presenter.presenting = false;
    g_presenter.changed.notify_all();
  }
}
}  // namespace

PresentationImage::~PresentationImage() {
  if (bindGroup != nullptr) wgpuBindGroupRelease(bindGroup);
}

std::shared_ptr<PresentationImage> acquire_presentation_image(uint32_t slot, uint32_t width, uint32_t height) {
  auto& pool = g_presentationImagePools.at(slot);
  for (auto it = pool.begin(); it != pool.end();) {
    if (it->use_count() > 1) {
      ++it;
    } else if ((*it)->target.size.width == width && (*it)->target.size.height == height) {
      return *it;
    } else {
      it = pool.erase(it);
    }
  }
  auto image = std::make_shared<PresentationImage>();
  image->target = webgpu::create_render_texture(width, height, false);
  image->bindGroup = webgpu::create_copy_bind_group(image->target);
  pool.push_back(image);
  return image;
}

void encode_presentation_snapshot(WGPUCommandEncoder encoder, const webgpu::PresentSource& source,
                                  const PresentationImage& image) {
  const uint32_t width = image.target.size.width;
  const uint32_t height = image.target.size.height;
  float aspect = 0;
  const webgpu::Viewport viewport =
      webgpu::window_hooks().present_aspect_ratio(aspect)
          ? webgpu::calculate_present_viewport_for_aspect(width, height, aspect)
          : webgpu::calculate_present_viewport(width, height, source.size.width, source.size.height);
  gfx::encode_fullscreen_pass(encoder, "Interpolation snapshot pass", image.target.view, webgpu::g_CopyPipeline,
                              source.bindGroup, &viewport);
  // The overlay is part of every presented image.
  WGPURenderPassColorAttachment color = WGPU_RENDER_PASS_COLOR_ATTACHMENT_INIT;
  color.view = image.target.view;
  color.loadOp = WGPULoadOp_Load;
  color.storeOp = WGPUStoreOp_Store;
  WGPURenderPassDescriptor descriptor = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label("Snapshot ImGui pass");
  descriptor.colorAttachmentCount = 1;
  descriptor.colorAttachments = &color;
  WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &descriptor);
  wgpuRenderPassEncoderSetViewport(pass, 0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1);
  gfx::overlay_hooks().render(pass);
  wgpuRenderPassEncoderEnd(pass);
  wgpuRenderPassEncoderRelease(pass);
}

void anchor_presentation_group(std::vector<PresentationJob>& jobs, uint32_t slots, uint64_t intervalNanos) {
  if (slots == 0 || intervalNanos == 0 || jobs.empty() || jobs.front().targetNanos == 0) {
    s_lastGroupAnchor = 0;
    return;
  }
  const int64_t first = jobs.front().targetNanos;
  const int64_t anchor =
      presentation_group_anchor(first, Now(), static_cast<int64_t>(intervalNanos), s_lastGroupAnchor);
  if (anchor > first) {
    for (PresentationJob& job : jobs) job.targetNanos += anchor - first;
  }
  s_lastGroupAnchor = anchor;
}

void publish_presentations(std::vector<PresentationJob> jobs, bool interpolating) {
  if (!interpolating && !frame_worker_requested() && !g_presenterStarted) {
    for (const PresentationJob& job : jobs) PresentPresentationJob(job);
    return;
  }
  {
    std::lock_guard lock(g_presenter.mutex);
    if (!g_presenter.running) {
      g_presenter.stopRequested = false;
      g_presenter.presenting = false;
      g_presenter.thread = std::thread(PresenterMain);
      g_presenter.running = true;
      g_presenterStarted = true;
      Log.info("Enabled bounded asynchronous presentation worker");
    }
    if (g_presenter.stopRequested) return;
    if (presentation_queue_overflows(g_presenter.queue.size(), jobs.size())) {
      g_presenter.droppedSinceWarning += g_presenter.queue.size();
      g_presenter.queue.clear();
      const int64_t now = Now();
      if (g_presenter.lastWarning == 0 || now - g_presenter.lastWarning >= kDropWarningSpacingNanos) {
        Log.warn("Presenter fell behind; dropped {} stale presentation jobs", g_presenter.droppedSinceWarning);
        g_presenter.droppedSinceWarning = 0;
        g_presenter.lastWarning = now;
      }
    }
    for (PresentationJob& job : jobs) g_presenter.queue.push_back(std::move(job));
  }
  g_presenter.changed.notify_all();
}

void wait_for_presenter_idle() {
  if (!g_presenterStarted) return;
  std::unique_lock lock(g_presenter.mutex);
  g_presenter.changed.wait(lock, [] { return g_presenter.queue.empty() && !g_presenter.presenting; });
}

bool presenter_running() { return g_presenterStarted; }

uint64_t surface_present_count() {
  std::lock_guard lock(g_presentTimingMutex);
  return g_presentTiming.total();
}

void stop_presenter() {
  if (!stop_and_join(g_presenter)) return;
  std::lock_guard lock(g_presenter.mutex);
  g_presenter.running = false;
  g_presenterStarted = false;
  g_presenter.queue.clear();
  for (auto& pool : g_presentationImagePools) pool.clear();
}

void prepare_frame_capture(WGPUCommandEncoder encoder, const webgpu::PresentSource& source, uint32_t frame) {
  if (g_captureFrame == kNoCapture || frame < g_captureFrame) return;
  const uint32_t requested = std::exchange(g_captureFrame, kNoCapture);
  if (frame != requested) {
    Log.error("Missed requested frame capture {} (current frame {})", requested, frame);
    return;
  }
  if (source.texture == nullptr || source.size.width == 0 || source.size.height == 0) {
    Log.error("Frame {} capture has no present-source texture", requested);
    return;
  }
  std::optional<CaptureReadback> capture =
      encode_capture_readback(encoder, source.texture, source.size, source.format, g_captureOutputPath,
                              fmt::format("Frame {} capture", frame));
  if (capture) g_pendingCaptures.push_back(std::move(*capture));
}

void prepare_present_capture(WGPUCommandEncoder encoder, const std::vector<PresentationJob>& jobs, uint32_t frame) {
  const std::optional<PresentCaptureRequest> request = TakePresentCaptureRequest(frame);
  if (!request) return;
  for (size_t index = 0; index < jobs.size(); ++index) {
    const webgpu::TextureWithSampler& image = jobs[index].image->target;
    std::string path = request->pathStem + "_" + std::to_string(index) + ".bmp";
    const std::string subject = fmt::format("Present capture '{}'", path);
    std::optional<CaptureReadback> capture =
        encode_capture_readback(encoder, image.texture, image.size, image.format, std::move(path), subject);
    if (capture) g_pendingCaptures.push_back(std::move(*capture));
  }
}

void complete_frame_capture() {
  for (CaptureReadback& capture : g_pendingCaptures) write_capture_readback(capture);
  g_pendingCaptures.clear();
}
}  // namespace tessera

using namespace tessera;

void tessera_set_present_schedule(uint64_t anchorNanos, uint64_t intervalNanos) {
  g_presentScheduleBaseNanos = anchorNanos;
  g_presentScheduleIntervalNanos = intervalNanos;
}

void tessera_get_present_timing(TesseraPresentTiming* out) {
  if (out == nullptr) return;
  std::lock_guard lock(g_presentTimingMutex);
  *out = g_presentTiming.summary(Now());
}

void tessera_request_frame_capture(uint32_t frame, const char* path) {
  g_captureOutputPath = path != nullptr ? path : "frame_capture.bmp";
  g_captureFrame = frame;
}

void tessera_request_present_capture(uint32_t frame, const char* pathStem) {
  std::lock_guard lock(g_presentCaptureMutex);
  g_presentCaptureRequests.push_back({frame, pathStem != nullptr ? pathStem : "present_capture"});
}
