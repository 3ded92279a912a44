// The runtime's connections between its layers, made at static initialisation.
#include "startup/layer_connections.h"

#include <span>

#include "cpu/running_code_source.h"
#include "cpu/time_base.h"
#include "diagnostics/hang_watchdog.h"
#include "hle/audio/audio_poll.h"
#include "hle/audio/mix_worker.h"
#include "hle/es/es_device.h"
#include "hle/gx/gx_efb_copy_overrides.h"
#include "hle/gx/gx_fifo_decoder.h"
#include "hle/gx/gx_tex_obj_meta.h"
#include "hle/ios/ios_device_table.h"
#include "hle/ios/ios_storage_devices.h"
#include "hle/mods/executable_write_guard.h"
#include "hle/nand/pending_nand_callbacks.h"
#include "hle/net/network_completions.h"
#include "hle/net/network_devices.h"
#include "hle/os/fatal_stops.h"
#include "hle/os/guest_clock.h"
#include "hle/os/scheduler_pumps.h"
#include "hle/overlay/overlay_frame.h"
#include "hle/overlay/settings_overlay.h"
#include "hle/vi/vi_frame_hooks.h"
#include "hle/vi/vi_retrace.h"
#include "hle/wpad/frame_step.h"
#include "memory/executable_pages.h"
#include "memory/gather_pipe.h"
#include "memory/guest_ram_writes.h"
#include "memory/running_code.h"
#include "startup/fatal_dumpers.h"
#include "tessera/core/tessera.h"
#include "tessera/frame/frame.h"
#include "tessera/window/vi.h"
#include "window/window_close_exit.h"
#include "window/window_events.h"

namespace {
bool NetworkCompletions(CpuContext* ctx, uint32_t) { return Network_HLE_ProcessCompletions(ctx); }
bool NandCallbacks(CpuContext* ctx, uint32_t budget) {
  return NandProcessPendingCallbacks(ctx, static_cast<int32_t>(budget));
}

OsHleInternal::SchedulerPumps RuntimePumps() {
  OsHleInternal::SchedulerPumps pumps = OsHleInternal::OsPumps();
  pumps.audioPoll = &Audio_HLE_Poll;
  pumps.pollRetrace = &VI_HLE_PollRetrace;
  pumps.forceRetrace = &VI_HLE_ForceRetrace;
  pumps.waitForNextRetracePoll = &VI_HLE_WaitForNextRetracePoll;
  pumps.completionSources[0] = &NetworkCompletions;
  pumps.completionSources[1] = &NandCallbacks;
  pumps.isAdvancingRetrace = &VI_HLE_IsAdvancingRetrace;
  return pumps;
}

void PumpRendererEvents() { ProcessTesseraEvents(tessera_update()); }

constexpr ViHle::FrameHooks kRendererHooks{
    &PumpRendererEvents,
    &tessera_begin_frame,
    &tessera_end_frame,
    &tessera_set_present_schedule,
    &tessera_report_producer_paced,
    &TesseraGetSurfaceSize,
    &settings_overlay::Draw,
    &settings_overlay::StartupScreenVisible,
    &settings_overlay::AdvancePresentedFrame,
    &VIConfigure,
};

using AreaIosDevices = std::span<const IosDevice> (*)();

// A descriptor goes to the first row that owns it: the SSL device, then the other network devices first.
constexpr AreaIosDevices kIosDeviceAreas[] = {&SslIosDevices, &NetworkIosDevices, &IosStorageDevices, &EsIosDevices};
}  // namespace

void ConnectRuntimeLayers() {
  InstallFatalDumpers();
  Memory::InstallRunningCodeSource(&DescribeRunningCode);
  Memory::InstallExecutableWriteVeto(&RecompMod::HandleExecutableWrite);
  TimeBase::InstallSource(&GuestClock::ReadTimeBase);
  OsHleInternal::InstallSchedulerPumps(RuntimePumps());
  ViHle::InstallFrameHooks(kRendererHooks);
  GatherPipe::InstallSink({&GxBridge::PipeWrite8, &GxBridge::PipeWrite16, &GxBridge::PipeWrite32,
                           &GxBridge::PipeWriteFloat, &GxBridge::PipeWriteBurst});
  // DMA-style writes into guest RAM drop the copy textures made there and dirty the texture and palette objects.
  GxGuestWrite::InstallNoticeListener(&MarkGxObjectsDirtyForDmaWrite);
  // Before such a write, the EFB copies on their way there are dropped, so none lands over it.
  GxGuestWrite::InstallAnnounceListener(&InvalidateEfbCopyDestinationsForRange);
  // Before the CPU reads a range again, the EFB copies owed to it are written there.
  GxGuestWrite::InstallCacheSyncListener(&LandEfbCopiesForRange);
  TorvikWiimote::InstallRunEnd({&ExitForTesseraWindowClose});
  settings_overlay::InstallQuitAction(&ExitForTesseraWindowClose);
  for (AreaIosDevices area : kIosDeviceAreas) InstallIosDevices(area());
  OsHleInternal::InstallResetWorkerStops({{&HangWatchdog::Watchdog::StopForProcess, &AxDspHle::ShutdownMixWorker}});
}
