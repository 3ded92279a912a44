// GXBegin: the timing pump (at most once per millisecond), the vertex layout to the layer, the stream armed.
#include "hle/gx/gx_begin.h"

#include <chrono>

#include "cpu/cpu_context.h"
#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_display_list_push.h"
#include "hle/gx/gx_display_list_record.h"
#include "hle/gx/gx_fifo_decoder.h"
#include "hle/gx/hle_gx_state.h"
#include "hle/os/alarm_queue.h"
#include "hle/os/guest_fiber_manager.h"
#include "hle/vi/vi_retrace.h"

namespace {
// Set while callbacks are being serviced. Those can run guest code that calls GXBegin again on
// this thread, and the nested call must not pump.
thread_local bool g_inGxBeginOrFifo = false;
thread_local std::chrono::steady_clock::time_point g_nextDeferredTimingPoll{};

struct TimingGuard {
  TimingGuard() { g_inGxBeginOrFifo = true; }
  ~TimingGuard() { g_inGxBeginOrFifo = false; }
};

void ServiceGuestTiming() {
  const auto now = std::chrono::steady_clock::now();
  if (g_inGxBeginOrFifo || now < g_nextDeferredTimingPoll) return;
  // The deadline is set before the work and counted from entry, so a poll that takes 3 ms is due
  // again at the next call.
  g_nextDeferredTimingPoll = now + std::chrono::milliseconds(1);
  TimingGuard guard;
  if (Fiber::GuestFiberManager::IsInitialized()) {
    VI_HLE_ProcessRetracesDeferred(8);
    OS_HLE_ProcessAlarmsDeferred(8);
  } else if (CurrentCpuContextOrNull() != nullptr) {
    GuestInterruptCallbackContext scope;
    VI_HLE_PollRetrace(scope.context());
  }
}

void EndStream() {
  g_hleGxState.streamActive = false;
  GxBridge::Gx().end();
}
}  // namespace

extern "C" void GX__Begin_800357d0(uint32_t primitive, uint32_t format, uint32_t count) {
  using namespace GxBridge;
  // While recording, the draw becomes a three-byte header and no stream is armed: primitive 0x90,
  // format 1 and count 3 give 0x91, then 0x0003.
  if (g_dlRecordState.active) {
    WriteDisplayListData((primitive | format) & 0xFF, 1);
    WriteDisplayListData(count & 0xFFFF, 2);
    return;
  }
  ServiceGuestTiming();
  const uint32_t fmt = format & 7;
  PushImmediateVtxLayout(fmt, attr::kTexCoord7);
  HleGxState& s = g_hleGxState;
  s.streamFmt = fmt;
  s.streamPrim = primitive & 0xFF;
  s.streamRemaining = count & 0xFFFF;
  // A count of zero leaves the stream inactive, as no vertex would arrive to finish it.
  s.streamActive = s.streamRemaining != 0;
  s.streamBegun = false;
  // Bytes left over from an earlier stream would otherwise be read as the first vertex.
  ClearPipeStage();
  s.ResetVertex();
}

extern "C" void GX__End_80133a30() { EndStream(); }
extern "C" void GX__End_80138110() { EndStream(); }
