// WGSL modules on the test renderer's device and the validation errors of what the tests create.
#pragma once

#include <string>

#include <webgpu/webgpu.h>

#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera::testing {
inline WGPUShaderModule CreateWgslModule(const std::string& source) {
  WGPUShaderSourceWGSL wgsl{};
  wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
  wgsl.code = webgpu::Label(source.c_str());
  WGPUShaderModuleDescriptor descriptor{};
  descriptor.nextInChain = &wgsl.chain;
  return wgpuDeviceCreateShaderModule(webgpu::g_device, &descriptor);
}

inline void PushValidationScope() { wgpuDevicePushErrorScope(webgpu::g_device, WGPUErrorFilter_Validation); }

// Pops the scope PushValidationScope opened: its error message, or empty.
inline std::string PopValidationError() {
  std::string error;
  WGPUPopErrorScopeCallbackInfo info{};
  info.mode = WGPUCallbackMode_WaitAnyOnly;
  info.userdata1 = &error;
  info.callback = [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* out, void*) {
    auto& text = *static_cast<std::string*>(out);
    if (status != WGPUPopErrorScopeStatus_Success) text = "error scope not popped";
    else if (type != WGPUErrorType_NoError) text = std::string(webgpu::ToView(message));
  };
  WGPUFutureWaitInfo wait{wgpuDevicePopErrorScope(webgpu::g_device, info), 0};
  if (wgpuInstanceWaitAny(webgpu::g_instance, 1, &wait, 10'000'000'000) != WGPUWaitStatus_Success) error = "wait failed";
  return error;
}
}  // namespace tessera::testing
