// The mixer's host views of MEM1 and MEM2 and the per-thread page window through which ARAM bytes are read.
#pragma once

#include <atomic>
#include <cstdint>

namespace AxDspHle {
// Host pointers of guest MEM1 (0x80000000, 0x1800000 bytes) and MEM2 (0x90000000, 0x8000000 bytes), or null.
extern uint8_t* g_mixMem1;
extern uint8_t* g_mixMem2;
// A cached window is valid only while its generation equals this.
extern std::atomic<uint32_t> g_aramWindowGeneration;

struct AramWindow {
  uint32_t base = 0;
  uint32_t end = 0;
  uint32_t generation = 0;
  const uint8_t* host = nullptr;
};

// Recomputes both views from the guest memory map.
void RefreshMixMemoryMap();
// Points the window at the 4 KiB page of `aramAddr`; false (and an empty window) when no view holds it.
bool ResolveAramWindow(uint32_t aramAddr, AramWindow& window);
// The byte at `aramAddr`; 0 when no view holds it.
uint8_t ReadAramByteSlow(uint32_t aramAddr);
// The host byte at `aramAddr` through this thread's window, valid up to the end of its 4 KiB page; null when no
// view holds it.
const uint8_t* AramPageBytes(uint32_t aramAddr);
// The byte at `aramAddr` through this thread's window.
uint8_t ReadAramByte(uint32_t aramAddr);
}  // namespace AxDspHle
