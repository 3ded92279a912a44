// EFB copies written back into guest RAM: small copies asynchronously with their frame, others on a demanded flush.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <memory>

#include "tessera/copies/efb_ram_encode.h"
#include "tessera/frame/texture.h"

namespace tessera::gfx::efb_ram {
// Queues the copy of `texture` for the guest RAM at `destination` (the copy's identifier); fatal for a format
// without a RAM encoding. Guest thread.
void schedule(void* destination, uint32_t width, uint32_t height, uint32_t format, std::shared_ptr<TextureRef> texture);
// Drops the copies queued for `destination` and makes its read-backs in flight land nowhere.
void invalidate_destination(const void* destination);
// Moves this frame's asynchronous copy into `destination` (null: every one) to the pending list, so a flush
// writes it now.
void claim_async_copy(const void* destination);
// Processes WebGPU events until the read-backs in flight to `destination` (null: everywhere) have landed; false
// after 60 s.
bool wait_for_readback(const void* destination);
// With null: whether any copy is pending; else whether that one is.
bool has_pending(const void* copy);
// Whether a copy into `destination` (null: anywhere), on either path, has yet to reach guest RAM.
bool owes_copies(const void* destination);
// Writes the copies on the synchronous list now (at the frame's end: its other copies go with its read-backs);
// true when there were none or all were written.
bool flush_pending();
// Reserves staging space and readies the native-size textures; false when nothing (or not that copy) is pending.
bool prepare_downloads(const void* copy);
void encode_downloads(WGPUCommandEncoder encoder, const void* copy);
// After submission: waits for each read-back and writes it; true when every copy was written.
bool complete_downloads();
// At the frame's seal: readies the frame's asynchronous copies for encoding.
void seal_async_downloads();
// Right after the sealed frame's final render, into the same encoder.
void encode_async_downloads(WGPUCommandEncoder encoder);
// After each submission of frame work: requests the mappings of the read-backs just submitted.
void after_submit();
// Drops the frame's synchronous and not yet sealed copies without writing them.
void cancel();
// Drops the sealed copies of a frame being thrown away.
void abort_async();
void shutdown();

// Test seam: a read-back that `hold` answers true for when the device answers it (its destination and its copy's
// sequence, rising in the order copies are made) waits, mapped, as if unanswered; land_held_readbacks asks again
// for each one held, oldest first, and lands those let go. Null holds nothing.
using ReadbackHold = bool (*)(const void* destination, uint64_t sequence);
void hold_readbacks(ReadbackHold hold);
void land_held_readbacks();
}  // namespace tessera::gfx::efb_ram
