// Reference counting of WebGPU handles that may be null.
#pragma once

#include <webgpu/webgpu.h>

#include <utility>

namespace tessera::webgpu {
// Takes one more reference to `handle` (when not null) and returns it.
template <typename Handle, typename AddRef>
Handle add_ref(Handle handle, AddRef addRef) {
  if (handle != nullptr) addRef(handle);
  return handle;
}

// Drops the reference `handle` holds (when not null) and nulls it.
template <typename Handle, typename Release>
void release(Handle& handle, Release releaseFn) {
  if (handle != nullptr) releaseFn(handle);
  handle = nullptr;
}

template <typename Handle>
struct RefCalls;
template <>
struct RefCalls<WGPUTexture> {
  static void add(WGPUTexture h) { wgpuTextureAddRef(h); }
  static void drop(WGPUTexture h) { wgpuTextureRelease(h); }
};
template <>
struct RefCalls<WGPUTextureView> {
  static void add(WGPUTextureView h) { wgpuTextureViewAddRef(h); }
  static void drop(WGPUTextureView h) { wgpuTextureViewRelease(h); }
};
template <>
struct RefCalls<WGPUBuffer> {
  static void add(WGPUBuffer h) { wgpuBufferAddRef(h); }
  static void drop(WGPUBuffer h) { wgpuBufferRelease(h); }
};
template <>
struct RefCalls<WGPUBindGroup> {
  static void add(WGPUBindGroup h) { wgpuBindGroupAddRef(h); }
  static void drop(WGPUBindGroup h) { wgpuBindGroupRelease(h); }
};

template <>
struct RefCalls<WGPUShaderModule> {
  static void add(WGPUShaderModule h) { wgpuShaderModuleAddRef(h); }
  static void drop(WGPUShaderModule h) { wgpuShaderModuleRelease(h); }
};

// Owns one reference to a handle (or none); moves, never copies.
template <typename Handle>
class Ref {
 public:
  Ref() = default;
  // One more reference to `handle`.
  static Ref share(Handle handle) {
    Ref ref;
    ref.handle_ = add_ref(handle, RefCalls<Handle>::add);
    return ref;
  }
  // Takes over the reference `handle` already holds.
  static Ref adopt(Handle handle) {
    Ref ref;
    ref.handle_ = handle;
    return ref;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      release(handle_, RefCalls<Handle>::drop);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~Ref() { release(handle_, RefCalls<Handle>::drop); }
  Handle get() const { return handle_; }

 private:
  Handle handle_ = nullptr;
};
}  // namespace tessera::webgpu
