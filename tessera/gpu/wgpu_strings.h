// WebGPU string views to and from C++ text.
#pragma once

#include <webgpu/webgpu.h>

#include <string_view>

namespace tessera::webgpu {
// Wraps C++ text as WebGPU string views without copying, so the text must outlive the view.
inline WGPUStringView Label(const char* text) { return WGPUStringView{text, WGPU_STRLEN}; }
inline WGPUStringView Label(std::string_view text) { return WGPUStringView{text.data(), text.size()}; }

inline std::string_view ToView(WGPUStringView text) {
  // Null is tested first, since building a string_view from a null pointer is undefined.
  if (text.data == nullptr) return {};
  if (text.length == WGPU_STRLEN) return std::string_view(text.data);
  return std::string_view(text.data, text.length);
}
}  // namespace tessera::webgpu
