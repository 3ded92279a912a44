// Reference counting of WebGPU handles that may be null.
#pragma once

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
}  // namespace tessera::webgpu
