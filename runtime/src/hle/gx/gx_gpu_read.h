// Guest memory read on the GPU's behalf (vertex arrays, display lists, matrices, texels): an address that no region
// holds is no fault of the guest's CPU, so these reads never take the faulting path. A read that fails is counted
// and reported capped: once for its kind and MiB of guest addresses, then as a count.
#pragma once

#include <cstdint>

namespace GxBridge {
enum class GpuRead : uint8_t {
  kGuestPointer,   // a guest range the bridge hands to the layer as a host view
  kVertexElement,  // an array element of an indexed attribute, read as zeros
  kDrawArray,      // the array of an indexed attribute, for which the whole draw is dropped
};

// Whether one guest region holds all of [guestAddr, guestAddr + byteCount) (a byteCount of 0 asks for guestAddr
// alone); never the MMIO window, never past 4 GiB. Prints nothing.
bool GpuReadable(uint32_t guestAddr, uint64_t byteCount);

// Counts a read of [guestAddr, guestAddr + byteCount) that no region holds. Its first failure of a kind in a MiB
// is reported, then each 16th, 256th, 4096th ... of the same kind and MiB as a count; past 64 kinds and MiBs the
// failures are only counted. Any thread.
void ReportUnreadable(GpuRead kind, uint32_t guestAddr, uint64_t byteCount);
// Failed reads of every kind since the last reset.
uint64_t UnreadableCount();
// Forgets what was reported, so that the next failure of each kind and MiB is reported again.
void ResetUnreadableReports();
}  // namespace GxBridge
