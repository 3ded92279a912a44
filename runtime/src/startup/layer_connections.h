// The seams of the lower layers, filled with the services of the higher ones.
#pragma once

// Installs the dumpers into the fatal path, the guest-code description and the executable-write veto into memory,
// the guest clock as the time base, the runtime's pump table into the guest OS, the renderer's frame hooks into
// the VI and the devices of the areas into the IOS device table. Once, at static initialisation, before anything
// guest runs.
void ConnectRuntimeLayers();
