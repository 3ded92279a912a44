// EFB copies written back into guest RAM after the frame's GPU work is submitted.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <memory>

#include "tessera/texture.h"

namespace tessera::gfx::efb_ram {
// Queues the copy of `texture` for the guest RAM at `destination` (the copy's identifier).
void schedule(void* destination, uint32_t width, uint32_t height, uint32_t format, std::shared_ptr<TextureRef> texture);
// With null: whether any copy is pending; else whether that one is.
bool has_pending(const void* copy);
// False when nothing (or not that copy) is pending.
bool prepare_downloads(const void* copy);
void encode_downloads(WGPUCommandEncoder encoder, const void* copy);
// After submission: true when every prepared copy was written.
bool complete_downloads();
void seal_async_downloads();
void encode_async_downloads(WGPUCommandEncoder encoder);
void after_submit();
// Drops the frame's pending copies without writing them.
void cancel();
void abort_async();
void shutdown();
}  // namespace tessera::gfx::efb_ram
