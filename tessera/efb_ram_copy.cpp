// Stand-in until the RAM encodings of the copy formats land: copies stay pending until a flush or the frame's
// seal, and are dropped then without writing guest RAM.
#include "tessera/efb_ram_copy.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tessera::gfx::efb_ram {
namespace {
// Keeps one mutex-guarded list of requested copies. schedule adds an entry, prepare_downloads
// marks those that match, and complete_downloads erases the marked ones, while cancel empties the
// list at any stage. The encode and async entry points do nothing, so an entry changes only
// through those four calls.
struct PendingCopy {
  void* destination;
  std::shared_ptr<TextureRef> texture;
  bool prepared;
};

std::mutex g_mutex;
std::vector<PendingCopy> g_pending;

bool Matches(const PendingCopy& pending, const void* copy) { return copy == nullptr || pending.destination == copy; }
}  // namespace

void schedule(void* destination, uint32_t width, uint32_t height, uint32_t, std::shared_ptr<TextureRef> texture) {
  // Incomplete requests are ignored without a report. A repeated destination is not merged: both
  // entries stay and both match it.
  if (destination == nullptr || width == 0 || height == 0 || texture == nullptr) return;
  std::lock_guard lock(g_mutex);
  g_pending.push_back(PendingCopy{destination, std::move(texture), false});
}

bool has_pending(const void* copy) {
  std::lock_guard lock(g_mutex);
  return std::any_of(g_pending.begin(), g_pending.end(), [copy](const PendingCopy& p) { return Matches(p, copy); });
}

bool prepare_downloads(const void* copy) {
  std::lock_guard lock(g_mutex);
  bool any = false;
  for (PendingCopy& pending : g_pending) {
    if (!Matches(pending, copy)) continue;
    pending.prepared = true;
    any = true;
  }
  return any;
}

void encode_downloads(WGPUCommandEncoder, const void*) {}

bool complete_downloads() {
  std::lock_guard lock(g_mutex);
  // An entry scheduled after prepare_downloads is unmarked and survives this call. Erasing an
  // entry also gives up its share of the texture.
  std::erase_if(g_pending, [](const PendingCopy& p) { return p.prepared; });
  return true;
}

void seal_async_downloads() {}
void encode_async_downloads(WGPUCommandEncoder) {}
void after_submit() {}

void cancel() {
  std::lock_guard lock(g_mutex);
  g_pending.clear();
}

void abort_async() {}
void shutdown() { cancel(); }
}  // namespace tessera::gfx::efb_ram
