// A running renderer over guest memory for the bridge's GX calls, in a test's child process (the renderer and its
// window stay out of the other tests): the renderer's write hooks and the bridge's write listeners are connected
// as the runtime connects them.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "../../../tessera/tests/renderer_session.h"
#include "hle/gx/gx_efb_copy_overrides.h"
#include "hle/gx/gx_guest_write.h"
#include "hle/gx/gx_tex_obj_meta.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace test_support {
// Ends the process with exit code 2 when the renderer does not start.
inline void StartLiveGxRenderer() {
  const TesseraRendererConfig config = tessera::testing::TestRendererConfig(TESSERA_BACKEND_VULKAN);
  if (tessera_initialize(0, nullptr, &config).failed != 0) {
    std::fputs("renderer did not start\n", stderr);
    std::_Exit(2);
  }
  Memory::Init(Memory::Config::WiiDefaults());
  GxGuestWrite::InstallTesseraHooks();
  GxGuestWrite::InstallAnnounceListener(&InvalidateEfbCopyDestinationsForRange);
  GxGuestWrite::InstallNoticeListener(&MarkGxObjectsDirtyForDmaWrite);
  GxGuestWrite::InstallCacheSyncListener(&LandEfbCopiesForRange);
}
}  // namespace test_support
