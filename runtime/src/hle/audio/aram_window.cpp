// ARAM addresses: bit 28 set is MEM2 at address & 0x7FFFFFF; otherwise MEM1 at address & 0x1FFFFFF, below 0x1800000.
#include "hle/audio/aram_window.h"

#include "hle/audio/ax_state.h"
#include "hle/audio/dsp_hle.h"
#include "memory/memory_regions.h"

namespace AxDspHle {
// Turns ARAM addresses into host pointers over two cached views, one per guest memory region.
// InitAram fills the views and then raises the generation. Readers keep a resolved 4 KiB page per
// thread and resolve again when the address leaves the page or the generation has moved.
uint8_t* g_mixMem1 = nullptr;
uint8_t* g_mixMem2 = nullptr;
std::atomic<uint32_t> g_aramWindowGeneration{0};

namespace {
constexpr uint32_t kMem1Base = 0x80000000;
constexpr uint32_t kMem1Bytes = 0x1800000;
constexpr uint32_t kMem2Base = 0x90000000;
constexpr uint32_t kMem2Bytes = 0x8000000;
constexpr uint32_t kPageBytes = 0x1000;

uint8_t* ViewOf(uint32_t guestBase, uint32_t byteCount) {
  // Contains is asked for the whole range first, so a region that is not fully mapped gives null
  // rather than a partial view.
  return Memory::Contains(guestBase, byteCount) ? Memory::GetPointer(guestBase, byteCount) : nullptr;
}

// The view holding `aramAddr` and its offset there under the view's mask; null when no view holds it.
const uint8_t* Locate(uint32_t aramAddr, uint32_t mem2Mask, uint32_t mem1Mask, uint32_t* offset) {
  if (aramAddr & 0x10000000) {
    *offset = aramAddr & mem2Mask;
    return g_mixMem2;
  }
  *offset = aramAddr & mem1Mask;
  // The mask reaches 0x1FFFFFF but the view ends at 0x1800000, so 0x1800000 to 0x1FFFFFF yields
  // null. That limit is page aligned, so testing a page's offset decides for all its bytes.
  return *offset < kMem1Bytes ? g_mixMem1 : nullptr;
}
}  // namespace

void RefreshMixMemoryMap() {
  g_mixMem1 = ViewOf(kMem1Base, kMem1Bytes);
  g_mixMem2 = ViewOf(kMem2Base, kMem2Bytes);
}

void InitAram() {
  Instance().JoinMix();
  RefreshMixMemoryMap();
  // Raised after the views are replaced, so a thread that sees the new generation resolves its
  // page against the new pointers.
  g_aramWindowGeneration.fetch_add(1);
}

bool ResolveAramWindow(uint32_t aramAddr, AramWindow& window) {
  uint32_t pageOffset = 0;
  const uint8_t* view = Locate(aramAddr, 0x7FFF000, 0x1FFF000, &pageOffset);
  if (view == nullptr) {
    window = AramWindow{};
    return false;
  }
  // The base keeps the high bits of the address while the host offset drops them. 0x10001234 gives
  // base 0x10001000, end 0x10002000 and a host pointer 0x1000 into MEM2.
  window.base = aramAddr & ~(kPageBytes - 1);
  window.end = window.base + kPageBytes;
  window.generation = g_aramWindowGeneration.load();
  window.host = view + pageOffset;
  return true;
}

uint8_t ReadAramByteSlow(uint32_t aramAddr) {
  uint32_t offset = 0;
  const uint8_t* view = Locate(aramAddr, 0x7FFFFFF, 0x1FFFFFF, &offset);
  return view == nullptr ? 0 : view[offset];
}

const uint8_t* AramPageBytes(uint32_t aramAddr) {
  thread_local AramWindow window;
  // A null host marks a window that was never filled or was emptied by a failed resolve, so its
  // zero bounds are not relied on.
  bool cached = window.host != nullptr && window.base <= aramAddr && aramAddr < window.end &&
                window.generation == g_aramWindowGeneration.load();
  if (cached || ResolveAramWindow(aramAddr, window)) return window.host + (aramAddr - window.base);
  return nullptr;
}

uint8_t ReadAramByte(uint32_t aramAddr) {
  const uint8_t* host = AramPageBytes(aramAddr);
  return host != nullptr ? *host : ReadAramByteSlow(aramAddr);
}
}  // namespace AxDspHle
