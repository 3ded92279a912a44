// Replacements of the guest's Bluetooth stack (BTE): its timer delay and the device state it polls.
// Guest thread only.
#pragma once

struct CpuContext;

extern "C" {
// r3 = milliseconds: sleeps the host thread min(r3, 10) ms (1 ms for 0); guest time runs on.
void GKI_delay_HLE_8006dd60(CpuContext* ctx);
// Stores 5 at 0x8075C906; r3 = 1.
void BTM_IsDeviceUp_HLE_80078014(CpuContext* ctx);
}
