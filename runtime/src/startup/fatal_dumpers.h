// The fatal path's hooks for the guest context, dump sections and exit hooks, as this runtime fills them.
#pragma once

// Installs them; called with the other layer connections at static initialisation.
void InstallFatalDumpers();
