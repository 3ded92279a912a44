// Error scopes around WebGPU object creation.
#include "tessera/gpu/gpu_error_scope.h"

#include <webgpu/webgpu.h>

#include <memory>

#include "tessera/gpu/gpu.h"

namespace tessera::webgpu {
namespace {
// Error scopes are pushed for three filters when an `ErrorScope` is built and popped in reverse
// order by `close`, which blocks on each answer and returns the first message found. The
// destructor closes a scope left open and drops its message. Scopes form a stack, so nested
// objects must close in reverse order of creation.
constexpr WGPUErrorFilter kFilters[] = {WGPUErrorFilter_Validation, WGPUErrorFilter_OutOfMemory,
                                        WGPUErrorFilter_Internal};
// Applies to each pop, so `close` can block for up to 15 seconds over the three.
constexpr uint64_t kPopTimeoutNanos = 5'000'000'000;

struct PopResult {
  bool done = false;
  std::string message;
};

void OnPop(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* userdata, void*) {
  auto& result = *static_cast<PopResult*>(userdata);
  result.done = true;
  if (status != WGPUPopErrorScopeStatus_Success) {
    result.message = "error scope lost";
  } else if (type != WGPUErrorType_NoError) {
    // `WGPU_STRLEN` marks null-terminated text; otherwise the length counts and no terminator is
    // needed.
    result.message = message.data == nullptr ? std::string("unknown error")
                     : message.length == WGPU_STRLEN ? std::string(message.data)
                                                     : std::string(message.data, message.length);
  }
}
}  // namespace

ErrorScope::ErrorScope() {
  for (const WGPUErrorFilter filter : kFilters) wgpuDevicePushErrorScope(g_device, filter);
}

ErrorScope::~ErrorScope() {
  if (open_) close();
}

std::string ErrorScope::close() {
  // Cleared first so that the destructor doesn't pop scopes belonging to someone else.
  open_ = false;
  std::string first;
  // Innermost first: the first error of the calls lands in the scope of its own filter.
  for (size_t i = 0; i < std::size(kFilters); ++i) {
    // On the heap, so that it can outlive this call after a timeout.
    auto result = std::make_unique<PopResult>();
    WGPUPopErrorScopeCallbackInfo callback = WGPU_POP_ERROR_SCOPE_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_WaitAnyOnly;
    callback.callback = OnPop;
    callback.userdata1 = result.get();
    WGPUFutureWaitInfo wait{wgpuDevicePopErrorScope(g_device, callback), 0};
    if (wgpuInstanceWaitAny(g_instance, 1, &wait, kPopTimeoutNanos) != WGPUWaitStatus_Success || !result->done) {
      // A late answer still writes its record: leave it to that callback.
      static_cast<void>(result.release());
      if (first.empty()) first = "error scope not answered";
      continue;
    }
    if (first.empty()) first = std::move(result->message);
  }
  return first;
}
}  // namespace tessera::webgpu
