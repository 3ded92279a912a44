/*
 * Turns WebGPU's asynchronous buffer mapping into a blocking call with a timeout. The waiter and
 * the callback share a heap record guarded by a mutex, which also decides who frees it. If the
 * answer came in time, the waiter copies it out and deletes the record; otherwise it marks the
 * record abandoned and the late callback deletes it.
 */
#include "tessera/gpu/buffer_map_wait.h"

#include <mutex>
#include <string_view>

#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera::webgpu {
namespace {
constexpr size_t kMaxMessage = 512;

// Shared by the waiter and the callback; whichever of them is second deletes it.
struct MapAnswer {
  std::mutex mutex;
  bool answered = false;
  bool abandoned = false;
  WGPUMapAsyncStatus status = WGPUMapAsyncStatus_CallbackCancelled;
  std::string message;
};

void OnMapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata, void*) {
  auto* answer = static_cast<MapAnswer*>(userdata);
  {
    std::lock_guard lock(answer->mutex);
    answer->answered = true;
    answer->status = status;
    std::string_view text = ToView(message).substr(0, kMaxMessage);
    // Cut at 512 bytes first, then at the first NUL if one is left.
    answer->message.assign(text.substr(0, text.find('\0')));
    if (!answer->abandoned) return;
  }
  // Outside the locked block, because a mutex must not be destroyed while held.
  delete answer;
}
}  // namespace

MapWait wait_for_read_mapping(WGPUBuffer buffer, uint64_t offset, uint64_t size, uint64_t timeoutNanos) {
  auto* answer = new MapAnswer;
  WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = OnMapped;
  callback.userdata1 = answer;
  WGPUFutureWaitInfo future{wgpuBufferMapAsync(buffer, WGPUMapMode_Read, offset, size, callback), 0};
  MapWait result;
  result.wait = wgpuInstanceWaitAny(g_instance, 1, &future, timeoutNanos);
  {
    std::lock_guard lock(answer->mutex);
    if (!answer->answered) {
      answer->abandoned = true;
      // The map status keeps its CallbackCancelled default, so mapped() is false.
      return result;
    }
    result.map = answer->status;
    result.message = std::move(answer->message);
  }
  delete answer;
  return result;
}
}  // namespace tessera::webgpu
