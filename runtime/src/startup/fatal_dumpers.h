// The fatal path's hooks for the guest context, dump sections and exit hooks, as this runtime fills them.
#pragma once

// Installs them; called with the other layer connections at static initialisation.
void InstallFatalDumpers();
// Whether a fatal error also dumps guest memory: on while guest code runs (bring-up's static constructors, then
// the entry for good), off in between, so a host failure of start-up (no display, say) writes no dumps.
void SetGuestMemoryDumps(bool enabled);
