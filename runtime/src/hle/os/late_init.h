// The replacement at the guest's __OSThreadInit: the mods' late-initialisation hook point, which runs the
// translated routine itself.
#pragma once

struct CpuContext;

extern "C" {
// Runs the translated __OSThreadInit (func_8004DA20) on ctx; a program without it stops as a missing target.
void OSInitAlarm_RecompModLateInit_8004da20(CpuContext* ctx);
}
