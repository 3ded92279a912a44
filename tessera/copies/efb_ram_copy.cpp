// EFB copies written back into guest RAM. Small copies into at most 32 destinations are read back with their
// frame and land from the map callback, a destination's in copy order; the others wait on a list for a demanded
// flush. On either path a copy lands only where neither the guest nor a newer copy has written since it was made.
#include "tessera/copies/efb_ram_copy.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "tessera/copies/efb_ram_landing.h"
#include "tessera/copies/tex_copy_conv.h"
#include "tessera/core/capped_warning.h"
#include "tessera/core/logging.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/frame/common.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/frame/offscreen.h"
#include "tessera/frame/staging.h"
#include "tessera/gpu/buffer_map_wait.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_refs.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera::gfx::efb_ram {
namespace {
// Takes copies from schedule to guest memory along two routes that share one State under one
// mutex. The frame's own route runs through seal_async_downloads, encode_async_downloads, the
// submission, after_submit and the map callback OnAsyncMapped; the demanded route through
// prepare_downloads, encode_downloads, the submission and complete_downloads. Both blit a texture
// to the copy's size when the two differ, read it into a mappable buffer, encode it and end in
// Land. The steps of a route must run in that order, and WebGPU events are processed without the
// mutex held, because the callback takes it.
constexpr Module Log{"tessera::gfx::efb_ram"};
// Counted in encoded bytes, not pixels: an 8x4 copy in RGBA8 takes two 64-byte tiles, 128 bytes,
// and can go with its frame; a 16x16 one takes 1024 and goes to the pending list.
constexpr uint64_t kMaxAsyncBytes = 256;
// Slots stay until shutdown, so the first 32 destinations of small copies keep this route and
// later ones use the pending list.
constexpr size_t kMaxAsyncSlots = 32;
// The wait ends when the copy lands; the limit only bounds a lost device, never a busy machine.
constexpr uint64_t kWaitNanos = 60'000'000'000;
// Read-backs of one destination on their way at once; a GPU that far behind answers nothing.
constexpr size_t kMaxReadbacksPerSlot = 8;
// Unmapped read-back buffers a destination keeps for its next copies.
constexpr size_t kSpareBuffersPerSlot = 2;

// A read-back goes from kEncoded to kMapping in after_submit, then to kAnswered in OnAsyncMapped,
// or to kHeld there and to kAnswered in land_held_readbacks. Only kAnswered lets LandAnswered take
// it off the queue.
enum ReadbackState : uint8_t { kEncoded, kMapping, kHeld, kAnswered };

struct PendingCopy {
  void* destination = nullptr;
  uint64_t capacity = 0;  // bytes of guest memory writable at the destination
  uint32_t width = 0, height = 0;
  uint32_t format = GX_TF_RGBA8;
  std::shared_ptr<TextureRef> texture;
  std::shared_ptr<TextureRef> nativeTexture;
  // The blit's parameters in staging memory. They serve only while uniformEpoch equals
  // staging_epoch(); after that ensure_native_texture pushes them again.
  Range nativeUniform{};
  uint64_t uniformEpoch = 0;
  // The size of its found bytes is the copy's encoded length, which Enqueue compares; its sequence
  // is the copy's place in the order of all copies.
  Baseline baseline;
};

// Keeps the copy, and with it the textures, until complete_downloads, which needs the size of the
// source to read the rows.
struct Download {
  PendingCopy copy;
  webgpu::Ref<WGPUBuffer> buffer;
  uint32_t bytesPerRow = 0;
  uint64_t size = 0;
  bool bgra = false;
};

// One copy's read-back into a buffer of its own; a destination's read-backs land in the order of their copies.
struct Readback {
  webgpu::Ref<WGPUBuffer> buffer;
  uint64_t bufferSize = 0;
  uint32_t bytesPerRow = 0;
  uint64_t capacity = 0;
  uint32_t format = GX_TF_RGBA8;
  // The source's size is stored because a Readback, unlike a Download, keeps no texture to ask.
  uint32_t width = 0, height = 0, sourceWidth = 0, sourceHeight = 0;
  bool bgra = false;
  ReadbackState state = kEncoded;
  bool mapped = false;      // answered with its bytes mapped
  uint64_t generation = 0;  // the destination's generation when it was encoded
  Baseline baseline;        // its sequence names it to its map answer
};

struct SpareBuffer {
  webgpu::Ref<WGPUBuffer> buffer;
  uint64_t size = 0;
};

// One destination's state on the frame's own route. The front of readbacks is the oldest, and the
// native texture made for one copy serves later ones of the same size.
struct AsyncSlot {
  void* destination = nullptr;
  std::shared_ptr<TextureRef> nativeTexture;
  std::deque<Readback> readbacks;
  std::vector<SpareBuffer> spare;
  uint64_t generation = 0;  // raised when the destination is invalidated
};

struct State {
  std::mutex mutex;  // guards everything below; map callbacks take it too
  std::vector<PendingCopy> pending;
  std::vector<Download> downloads;
  std::vector<PendingCopy> asyncPending;
  // Apart from asyncPending, so that copies scheduled after the seal do not join the ones about to
  // be encoded.
  std::vector<PendingCopy> asyncSealed;
  absl::flat_hash_map<const void*, AsyncSlot> slots;
  // Counts the read-backs in kMapping; while it is zero, the encode and submit steps skip
  // processing events.
  uint32_t mapsInFlight = 0;
  uint64_t generation = 0;  // raised by shutdown
  uint64_t nextSequence = 0;
  ReadbackHold hold = nullptr;
};

State& state() {
  static State instance;
  return instance;
}

// Names the read-back by keys, not by pointer: when the answer comes, the slot may have moved
// within the hash map or be gone. OnAsyncMapped deletes the context.
struct MapContext {
  const void* destination;
  uint64_t moduleGeneration;
  uint64_t sequence;
};

bool Matches(const PendingCopy& copy, const void* destination) {
  return destination == nullptr || copy.destination == destination;
}

// Whether a read-back of the destination (of any, for null) is still in flight; the caller holds the mutex.
bool ReadbacksOutstanding(const State& s, const void* destination) {
  return std::any_of(s.slots.begin(), s.slots.end(), [&](const auto& entry) {
    return (destination == nullptr || entry.first == destination) && !entry.second.readbacks.empty();
  });
}

// Runs the hook with the mutex held, so a hook must not call a function here that locks it again.
void Notify(void* destination, uint64_t size) {
  if (destination != nullptr && size != 0 && g_guestWriteNotifyHook != nullptr) {
    g_guestWriteNotifyHook(reinterpret_cast<uintptr_t>(destination), size);
  }
}

// A copy listed for the destination that the new one covers whole would land nowhere: it gives way. A longer one
// stays listed before it, for its tail.
void Enqueue(std::vector<PendingCopy>& list, PendingCopy copy) {
  const size_t length = copy.baseline.found.size();
  // With 128 bytes listed, a new copy of 32 leaves both in the list; with 32 listed, a new copy of
  // 128 stays alone.
  std::erase_if(list, [&](const PendingCopy& p) {
    return p.destination == copy.destination && p.baseline.found.size() <= length;
  });
  list.push_back(std::move(copy));
}

bool NativeSize(const PendingCopy& copy) {
  return copy.texture->size.width == copy.width && copy.texture->size.height == copy.height;
}

// Gives a copy whose texture has another size a blit target of the copy's size, plus the blit's
// uniform. A copy that waited into a later staging epoch keeps its target and gets only a new
// uniform.
void ensure_native_texture(PendingCopy& copy, AsyncSlot* slot) {
  if (NativeSize(copy)) return;
  if (copy.nativeTexture != nullptr && copy.uniformEpoch == staging_epoch()) return;
  if (copy.nativeTexture == nullptr) {
    // Without a slot this refers to the copy's own texture, which is null here, so a demanded copy
    // gets a new target.
    const std::shared_ptr<TextureRef>& reuse = slot != nullptr ? slot->nativeTexture : copy.nativeTexture;
    if (reuse != nullptr && reuse->size.width == copy.width && reuse->size.height == copy.height) {
      copy.nativeTexture = reuse;
    } else {
      copy.nativeTexture = new_conv_texture(copy.width, copy.height, GX_TF_RGBA8, "GX EFB RAM native readback");
      if (slot != nullptr) slot->nativeTexture = copy.nativeTexture;
    }
  }
  const tex_copy_conv::UVTransform whole{{0, 0}, {1, 1}, {0, 64, 0, 0}, {0, 1, 0, 1}};
  copy.nativeUniform = push_uniform(&whole, sizeof(whole));
  copy.uniformEpoch = staging_epoch();
}

// The texture a read-back copies from: the native blit's target when the copy needs one.
const TextureRef& EncodeNativeBlit(WGPUCommandEncoder encoder, const PendingCopy& copy) {
  // Relies on ensure_native_texture having run: a null target is taken to mean that the texture
  // already has the copy's size.
  if (copy.nativeTexture == nullptr) return *copy.texture;
  // Blending neighbouring texels would make up depth values that no pixel had, so the two Z
  // formats are marked nearest.
  const bool nearest = copy.format == GX_TF_Z16 || copy.format == GX_TF_Z24X8;
  tex_copy_conv::blit(encoder, tex_copy_conv::ConvRequest{GX_TF_RGBA8, copy.texture->sampledView,
                                                          copy.nativeUniform, copy.nativeTexture, !nearest, false});
  return *copy.nativeTexture;
}

// WebGPU wants rows of a texture-to-buffer copy aligned to 256 bytes: a width of 100 needs 400
// bytes and gets 512, a width of 640 needs 2560 and stays at that.
uint32_t BytesPerRow(const TextureRef& source) { return (source.size.width * 4 + 255) / 256 * 256; }

webgpu::Ref<WGPUBuffer> CreateReadback(const char* label, uint64_t size) {
  WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label(label);
  // WebGPU allows MapRead together with CopyDst only, so the pixels can reach this buffer by a
  // copy but not by a shader.
  descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
  descriptor.size = size;
  return webgpu::Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::g_device, &descriptor));
}

void EncodeReadback(WGPUCommandEncoder encoder, const TextureRef& source, WGPUBuffer buffer, uint32_t bytesPerRow) {
  WGPUTexelCopyTextureInfo from = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
  from.texture = source.texture;
  from.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo to = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
  to.buffer = buffer;
  to.layout.bytesPerRow = bytesPerRow;
  to.layout.rowsPerImage = source.size.height;
  const WGPUExtent3D extent{source.size.width, source.size.height, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder, &from, &to, &extent);
}

// The copies on their way to guest RAM, on every path; the caller holds the mutex.
std::vector<Baseline*> OwedBaselines(State& s) {
  // The pointers reach into the lists and queues and hold only until one of those changes. Land
  // uses them at once, under the same lock.
  std::vector<Baseline*> owed;
  for (std::vector<PendingCopy>* list : {&s.pending, &s.asyncPending, &s.asyncSealed}) {
    for (PendingCopy& copy : *list) owed.push_back(&copy.baseline);
  }
  for (Download& download : s.downloads) owed.push_back(&download.copy.baseline);
  for (auto& entry : s.slots) {
    for (Readback& readback : entry.second.readbacks) owed.push_back(&readback.baseline);
  }
  return owed;
}

// Writes a copy taken off its list; the caller holds the mutex.
void Land(State& s, const Baseline& baseline, std::span<const uint8_t> bytes) {
  // The copy must be off its list by now, or its own baseline would be among the owed ones.
  land_untouched(baseline, bytes, OwedBaselines(s));
  Notify(baseline.destination, bytes.size());
}

void LandReadback(State& s, const Readback& readback) {
  const auto* mapped =
      static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(readback.buffer.get(), 0, readback.bufferSize));
  if (mapped == nullptr) return;
  const uint64_t size = encoded_size(readback.format, readback.width, readback.height);
  // Encoding into a local buffer leaves guest memory untouched when encode fails, and lets the
  // landing step leave out bytes written since the copy was made.
  std::vector<uint8_t> bytes(size);
  if (size > readback.capacity ||
      !encode(bytes.data(), size, readback.format, readback.width, readback.height, mapped, readback.sourceWidth,
              readback.sourceHeight, readback.bytesPerRow, readback.bgra ? HostPixelOrder::Bgra : HostPixelOrder::Rgba)) {
    Log.error("Failed to encode async EFB RAM copy format=0x{:x} size={}x{}", readback.format, readback.width,
              readback.height);
    return;
  }
  Land(s, readback.baseline, bytes);
}

// Lands the answered read-backs at the head of the destination's queue.
void LandAnswered(State& s, AsyncSlot& slot) {
  // If copies 1 and 2 are queued and 2 is answered first, the front is still kMapping and nothing
  // lands; the answer to 1 then lands both in order. A front in kHeld stops the loop in the same
  // way.
  while (!slot.readbacks.empty() && slot.readbacks.front().state == kAnswered) {
    Readback readback = std::move(slot.readbacks.front());
    slot.readbacks.pop_front();
    // A read-back whose mapping failed has left the queue as well, without landing; if it stayed
    // at the front it would block the destination's later copies.
    if (readback.mapped) {
      // A read-back of a destination invalidated meanwhile is stale: it lands nowhere.
      if (readback.generation == slot.generation) LandReadback(s, readback);
      // A mapped buffer cannot take part in a submission, so it is unmapped before it becomes a
      // spare.
      wgpuBufferUnmap(readback.buffer.get());
      if (slot.spare.size() < kSpareBuffersPerSlot) {
        slot.spare.push_back({std::move(readback.buffer), readback.bufferSize});
      }
    }
  }
}

void OnAsyncMapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata, void*) {
  const auto* context = static_cast<const MapContext*>(userdata);
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    const auto it = s.slots.find(context->destination);
    Readback* readback = nullptr;
    // After shutdown the generations differ, so a late answer finds no read-back and only frees
    // its context.
    if (context->moduleGeneration == s.generation && it != s.slots.end()) {
      for (Readback& candidate : it->second.readbacks) {
        if (candidate.baseline.sequence == context->sequence && candidate.state == kMapping) readback = &candidate;
      }
    }
    if (readback != nullptr) {
      if (s.mapsInFlight > 0) --s.mapsInFlight;
      const bool held = s.hold != nullptr && s.hold(context->destination, readback->baseline.sequence);
      readback->state = held ? kHeld : kAnswered;
      readback->mapped = status == WGPUMapAsyncStatus_Success;
      // These two statuses are the usual end of a mapping whose buffer or instance went away, so
      // they raise no warning.
      if (!readback->mapped && status != WGPUMapAsyncStatus_CallbackCancelled && status != WGPUMapAsyncStatus_Aborted) {
        Log.warn("Async EFB RAM readback mapping failed {}: {}", webgpu::map_status_name(status), webgpu::ToView(message));
      }
      LandAnswered(s, it->second);
    }
  }
  delete context;
}

// Writes a download taken off its list, its read-back waited for; the caller holds the mutex.
bool CompleteDownload(State& s, const Download& download, const webgpu::MapWait& mapping) {
  if (!mapping.mapped()) {
    Log.error("EFB RAM readback failed wait={} map={} message={}", webgpu::wait_status_name(mapping.wait),
              webgpu::map_status_name(mapping.map), mapping.message);
    return false;
  }
  const PendingCopy& copy = download.copy;
  const auto* mapped =
      static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(download.buffer.get(), 0, download.size));
  bool ok = true;
  if (mapped != nullptr) {
    // The buffer's rows came from the blit's target if there was one, so that texture's size
    // describes them.
    const TextureRef& source = copy.nativeTexture != nullptr ? *copy.nativeTexture : *copy.texture;
    std::vector<uint8_t> bytes(encoded_size(copy.format, copy.width, copy.height));
    if (encode(bytes.data(), bytes.size(), copy.format, copy.width, copy.height, mapped, source.size.width,
               source.size.height, download.bytesPerRow, download.bgra ? HostPixelOrder::Bgra : HostPixelOrder::Rgba)) {
      Land(s, copy.baseline, bytes);
    } else {
      Log.error("Failed to encode EFB RAM copy format=0x{:x} size={}x{}", copy.format, copy.width, copy.height);
      ok = false;
    }
  }
  wgpuBufferUnmap(download.buffer.get());
  return ok;
}
}  // namespace

void schedule(void* destination, uint32_t width, uint32_t height, uint32_t format, std::shared_ptr<TextureRef> texture) {
  if (destination == nullptr || width == 0 || height == 0 || texture == nullptr) return;
  // A format without a guest-RAM layout is the guest's choice: that copy stays on the GPU only.
  if (!supports_format(format)) {
    static WarningCap cap{"unsupported CPU-visible EFB copy formats"};
    warn_capped(Log, cap, "Unsupported CPU-visible EFB copy format 0x{:x}: not written back", format);
    return;
  }
  const uint64_t size = encoded_size(format, width, height);
  // The whole copy must lie in guest memory: a destination near a region's end is never written past it.
  const uint64_t capacity = gx::host_range_remaining(destination);
  if (capacity < size) {
    static WarningCap cap{"EFB copy destination outside guest memory"};
    warn_capped(Log, cap, "EFB copy destination {} has {} bytes of guest memory, the copy takes {}: not written back",
                static_cast<const void*>(destination), capacity, size);
    return;
  }
  PendingCopy copy;
  copy.destination = destination;
  copy.capacity = capacity;
  copy.width = width;
  copy.height = height;
  copy.format = format;
  copy.texture = std::move(texture);

  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<PendingCopy>* list = &s.pending;
  // Offscreen copies take the pending list whatever their size. One destination can use both
  // routes, for instance with a small copy and then a large one.
  if (size <= kMaxAsyncBytes && !is_offscreen()) {
    if (s.slots.contains(destination)) {
      list = &s.asyncPending;
    } else if (s.slots.size() < kMaxAsyncSlots) {
      s.slots[destination].destination = destination;
      // Done once for each new slot: the guest can read 0xFF bytes here until a read-back lands,
      // while later copies leave the previous contents in place.
      std::memset(destination, 0xFF, size);
      Notify(destination, size);
      list = &s.asyncPending;
    }
  }
  // Taken after the fill. With a baseline from before it, the 0xFF bytes would look like a later
  // guest write and keep the copy from landing.
  copy.baseline = take_baseline(destination, size, ++s.nextSequence);
  Enqueue(*list, std::move(copy));
}

void invalidate_destination(const void* destination) {
  // Null is ignored here, though in the claiming, waiting and querying functions it stands for
  // every destination.
  if (destination == nullptr) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (std::vector<PendingCopy>* list : {&s.pending, &s.asyncPending, &s.asyncSealed}) {
    std::erase_if(*list, [&](const PendingCopy& p) { return p.destination == destination; });
  }
  const auto it = s.slots.find(destination);
  // The read-backs stay queued with the old value and LandAnswered drops their bytes when they are
  // answered; copies encoded from now on carry the new value and land.
  if (it != s.slots.end()) ++it->second.generation;
}

void claim_async_copy(const void* destination) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<PendingCopy> kept;
  // Sealed copies are left alone, as encode_async_downloads will take them. An older copy can end
  // up behind a newer one in pending, so the order of that list does not tell which copy is newer;
  // the sequence does.
  for (PendingCopy& copy : s.asyncPending) {
    if (Matches(copy, destination)) {
      // Beside a newer copy listed there for the destination, never over it.
      s.pending.push_back(std::move(copy));
    } else {
      kept.push_back(std::move(copy));
    }
  }
  s.asyncPending = std::move(kept);
}

bool wait_for_readback(const void* destination) {
  State& s = state();
  // Locks only for each check, so that the callback can take the mutex while events are processed.
  // A read-back in kEncoded has no mapping to answer: after_submit must run for it, or the wait
  // lasts to its limit.
  const auto answered = [&] {
    std::lock_guard lock(s.mutex);
    return !ReadbacksOutstanding(s, destination);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kWaitNanos);
  while (!answered()) {
    if (std::chrono::steady_clock::now() > deadline) {
      Log.error("EFB RAM read-back of {} still unanswered after {} s", destination, kWaitNanos / 1'000'000'000);
      return false;
    }
    if (webgpu::g_instance != nullptr) wgpuInstanceProcessEvents(webgpu::g_instance);
  }
  return true;
}

bool owes_copies(const void* destination) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const auto listed = [&](const std::vector<PendingCopy>& list) {
    return std::any_of(list.begin(), list.end(), [&](const PendingCopy& p) { return Matches(p, destination); });
  };
  return listed(s.pending) || listed(s.asyncPending) || listed(s.asyncSealed) ||
         std::any_of(s.downloads.begin(), s.downloads.end(),
                     [&](const Download& d) { return Matches(d.copy, destination); }) ||
         ReadbacksOutstanding(s, destination);
}

// Looks at the demanded route only. A small copy waiting in asyncPending counts here once
// claim_async_copy has moved it, while owes_copies sees it at once.
bool has_pending(const void* copy) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return std::any_of(s.pending.begin(), s.pending.end(), [&](const PendingCopy& p) { return Matches(p, copy); }) ||
         std::any_of(s.downloads.begin(), s.downloads.end(),
                     [&](const Download& d) { return Matches(d.copy, copy); });
}

bool prepare_downloads(const void* copy) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Room for all the uniforms is requested before the first is pushed. Of three matching copies,
  // one already at its own size, two are counted; a copy whose uniform is still current counts
  // too, which only reserves more than needed.
  const uint64_t blits = std::count_if(s.pending.begin(), s.pending.end(),
                                       [&](const PendingCopy& p) { return Matches(p, copy) && !NativeSize(p); });
  ensure_staging_space(RegionBytes{0, blits * staging_uniform_bytes(sizeof(tex_copy_conv::UVTransform)), 0, 0});
  bool prepared = false;
  for (PendingCopy& pending : s.pending) {
    if (!Matches(pending, copy)) continue;
    ensure_native_texture(pending, nullptr);
    prepared = true;
  }
  return prepared;
}

void encode_downloads(WGPUCommandEncoder encoder, const void* copy) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Entries left from an earlier batch would mix with the new ones, and complete_downloads waits
  // for every entry as already submitted.
  if (!s.downloads.empty()) Log.fatal("Attempted to encode new EFB RAM downloads before completing the previous batch");
  std::vector<PendingCopy> kept;
  for (PendingCopy& pending : s.pending) {
    if (!Matches(pending, copy)) {
      kept.push_back(std::move(pending));
      continue;
    }
    const TextureRef& source = EncodeNativeBlit(encoder, pending);
    Download download;
    download.bytesPerRow = BytesPerRow(source);
    download.size = uint64_t{download.bytesPerRow} * source.size.height;
    // Asked of the texture really copied from, since the blit's target and the copy's own texture
    // can differ in channel order.
    download.bgra = source.format == WGPUTextureFormat_BGRA8Unorm;
    download.buffer = CreateReadback("GX EFB RAM copy readback", download.size);
    if (download.buffer.get() == nullptr) continue;
    EncodeReadback(encoder, source, download.buffer.get(), download.bytesPerRow);
    download.copy = std::move(pending);
    s.downloads.push_back(std::move(download));
  }
  s.pending = std::move(kept);
}

bool complete_downloads() {
  State& s = state();
  bool result = true;
  // Each stays listed while its read-back is waited for, so the copies landing meanwhile see it owed.
  for (;;) {
    WGPUBuffer buffer = nullptr;
    uint64_t size = 0;
    {
      std::lock_guard lock(s.mutex);
      if (s.downloads.empty()) return result;
      // The raw pointer outlives the lock because the entry, which holds the reference, stays at
      // the front until after the wait.
      buffer = s.downloads.front().buffer.get();
      size = s.downloads.front().size;
    }
    const webgpu::MapWait mapping = webgpu::wait_for_read_mapping(buffer, 0, size, kWaitNanos);
    std::lock_guard lock(s.mutex);
    const Download download = std::move(s.downloads.front());
    s.downloads.erase(s.downloads.begin());
    // The call stands before && so that it runs even after an earlier failure; otherwise the
    // remaining downloads would be taken off the list unwritten.
    result = CompleteDownload(s, download, mapping) && result;
  }
}

void seal_async_downloads() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (PendingCopy& copy : s.asyncPending) {
    const auto it = s.slots.find(copy.destination);
    // The blit's uniform has to be pushed now, because encode_async_downloads only uses it and
    // pushes none.
    ensure_native_texture(copy, it != s.slots.end() ? &it->second : nullptr);
  }
  s.asyncSealed = std::move(s.asyncPending);
  // The standard does not promise what a moved-from vector contains, so it is emptied explicitly.
  s.asyncPending.clear();
}

void encode_async_downloads(WGPUCommandEncoder encoder) {
  State& s = state();
  bool inFlight = false;
  {
    std::lock_guard lock(s.mutex);
    if (s.asyncSealed.empty()) return;
    inFlight = s.mapsInFlight != 0;
  }
  // Answers that have come in land now, which can free queue places and spare buffers for the
  // copies below.
  if (inFlight && webgpu::g_instance != nullptr) wgpuInstanceProcessEvents(webgpu::g_instance);

  std::lock_guard lock(s.mutex);
  for (PendingCopy& copy : s.asyncSealed) {
    const auto it = s.slots.find(copy.destination);
    if (it == s.slots.end()) continue;
    AsyncSlot& slot = it->second;
    if (slot.readbacks.size() >= kMaxReadbacksPerSlot) {
      static WarningCap cap{"EFB copies behind a full read-back queue"};
      warn_capped(Log, cap, "EFB copy to {} not read back: {} read-backs there still unanswered",
                  static_cast<const void*>(copy.destination), slot.readbacks.size());
      continue;
    }
    // Blit and read-back stay paired for each copy. An 8x4 RGBA8 copy of 128 bytes and a newer 8x4
    // one of 32 bytes to the same destination can both be listed and share the slot's native
    // texture, which the second blit overwrites.
    const TextureRef& source = EncodeNativeBlit(encoder, copy);
    Readback readback;
    readback.bytesPerRow = BytesPerRow(source);
    readback.bufferSize = uint64_t{readback.bytesPerRow} * source.size.height;
    const auto spare = std::find_if(slot.spare.begin(), slot.spare.end(),
                                    [&](const SpareBuffer& b) { return b.size == readback.bufferSize; });
    if (spare != slot.spare.end()) {
      readback.buffer = std::move(spare->buffer);
      slot.spare.erase(spare);
    } else {
      readback.buffer = CreateReadback("GX EFB RAM async readback", readback.bufferSize);
      if (readback.buffer.get() == nullptr) continue;
    }
    EncodeReadback(encoder, source, readback.buffer.get(), readback.bytesPerRow);
    readback.capacity = copy.capacity;
    readback.format = copy.format;
    readback.width = copy.width;
    readback.height = copy.height;
    readback.sourceWidth = source.size.width;
    readback.sourceHeight = source.size.height;
    readback.bgra = source.format == WGPUTextureFormat_BGRA8Unorm;
    readback.generation = slot.generation;
    readback.baseline = std::move(copy.baseline);
    slot.readbacks.push_back(std::move(readback));
  }
  s.asyncSealed.clear();
}

void after_submit() {
  struct PendingMap {
    const void* destination;
    WGPUBuffer buffer;
    uint64_t size;
    uint64_t moduleGeneration;
    uint64_t sequence;
  };
  State& s = state();
  std::vector<PendingMap> maps;
  {
    std::lock_guard lock(s.mutex);
    for (auto& [destination, slot] : s.slots) {
      for (Readback& readback : slot.readbacks) {
        if (readback.state != kEncoded) continue;
        // Set before the mapping is requested, because the callback looks for kMapping and may run
        // inside wgpuBufferMapAsync.
        readback.state = kMapping;
        ++s.mapsInFlight;
        // The extra reference keeps the buffer alive after the mutex is released, even if shutdown
        // drops the slot before the request below.
        maps.push_back({destination, webgpu::add_ref(readback.buffer.get(), wgpuBufferAddRef), readback.bufferSize,
                        s.generation, readback.baseline.sequence});
      }
    }
  }
  // The requests are made without the mutex: a spontaneous callback may run on this very thread
  // and would lock it a second time.
  for (const PendingMap& map : maps) {
    WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
    callback.mode = WGPUCallbackMode_AllowSpontaneous;
    callback.callback = OnAsyncMapped;
    callback.userdata1 = new MapContext{map.destination, map.moduleGeneration, map.sequence};
    wgpuBufferMapAsync(map.buffer, WGPUMapMode_Read, 0, map.size, callback);
    wgpuBufferRelease(map.buffer);
  }
  bool inFlight = false;
  {
    std::lock_guard lock(s.mutex);
    inFlight = s.mapsInFlight != 0;
  }
  if (inFlight && webgpu::g_instance != nullptr) wgpuInstanceProcessEvents(webgpu::g_instance);
}

// Affects answers still to come; read-backs already held wait for land_held_readbacks. The
// function is called with the mutex held, so it must not call back into this module.
void hold_readbacks(ReadbackHold hold) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.hold = hold;
}

void land_held_readbacks() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<Readback*> held;
  for (auto& entry : s.slots) {
    for (Readback& readback : entry.second.readbacks) {
      if (readback.state == kHeld) held.push_back(&readback);
    }
  }
  // The hash map yields slots in no fixed order, so the age order across destinations comes from
  // this sort.
  std::sort(held.begin(), held.end(),
            [](const Readback* a, const Readback* b) { return a->baseline.sequence < b->baseline.sequence; });
  for (Readback* readback : held) {
    if (s.hold == nullptr || !s.hold(readback->baseline.destination, readback->baseline.sequence)) {
      readback->state = kAnswered;
    }
  }
  // A read-back let go behind one that is still held or unanswered stays in its queue until that
  // one is done.
  for (auto& entry : s.slots) LandAnswered(s, entry.second);
}

// Read-backs already encoded keep their slots and can still land.
void cancel() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.pending.clear();
  s.downloads.clear();
  s.asyncPending.clear();
}

void abort_async() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.asyncSealed.clear();
}

void shutdown() {
  cancel();
  abort_async();
  State& s = state();
  // Outlives the lock below, so the buffers are released without the mutex: dropping one whose
  // mapping is under way can run OnAsyncMapped, which takes it.
  absl::flat_hash_map<const void*, AsyncSlot> slots;
  {
    std::lock_guard lock(s.mutex);
    // Answers on their way carry the old generation and no longer count down mapsInFlight, hence
    // its reset. nextSequence runs on, so no sequence number comes back.
    ++s.generation;
    slots.swap(s.slots);
    s.mapsInFlight = 0;
  }
}
}  // namespace tessera::gfx::efb_ram
