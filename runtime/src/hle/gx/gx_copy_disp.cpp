// Stand-in until the GX bridge lands: there is no EFB to copy, so the display copy is only the frame boundary.
#include "hle/gx/gx_copy_disp.h"

#include "cpu/cpu_context.h"
#include "hle/vi/display_frames.h"
#include "hle/vi/vi_frame_hooks.h"
#include "hle/vi/vi_retrace.h"

extern "C" void GX__CopyDisp_800363b0(CpuContext* ctx) {
  ctx = ctx != nullptr ? ctx : GetPersistentCpuContext();
  VI_HLE_SetXfbReady(ctx->r[3]);
  ViHle::ActiveFrameHooks().drawOverlay();
  VI_HLE_PresentFrame(true, true);
  ++g_gxFrameCount;
}
