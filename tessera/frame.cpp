// Stand-in until frame sealing and timed presentation land: every frame can begin, and the calls are recorded.
#include "tessera/frame.h"

#include <mutex>

#include "tessera/window.h"

namespace tessera::frame {
namespace {
std::mutex g_mutex;
FrameCalls g_calls;
}  // namespace

FrameCalls recorded_calls() {
  std::lock_guard lock(g_mutex);
  return g_calls;
}
}  // namespace tessera::frame

using namespace tessera::frame;

bool tessera_begin_frame() {
  std::lock_guard lock(g_mutex);
  ++g_calls.begun;
  return true;
}

void tessera_end_frame() {
  std::lock_guard lock(g_mutex);
  ++g_calls.ended;
}

void tessera_set_present_schedule(uint64_t anchorNanos, uint64_t intervalNanos) {
  std::lock_guard lock(g_mutex);
  g_calls.anchorNanos = anchorNanos;
  g_calls.intervalNanos = intervalNanos;
}

void TesseraGetSurfaceSize(int32_t* width, int32_t* height) {
  TesseraWindowSize size{};
  if (tessera::window::get_sdl_window() != nullptr) size = tessera::window::get_window_size();
  if (width != nullptr) *width = static_cast<int32_t>(size.fb_width);
  if (height != nullptr) *height = static_cast<int32_t>(size.fb_height);
}
