// The native AXFX standard reverb aux callback at 0x800691B0: one frame of the effect on the guest's buffers, or the
// game's translated callback when the frame is one it does not handle.
#pragma once

struct CpuContext;

// r3: guest address of the three aux buffer addresses; r4: guest address of the effect record.
extern "C" void AXFXReverbStdExpCallback_800691b0(CpuContext* ctx);
