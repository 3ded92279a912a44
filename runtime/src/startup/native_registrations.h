// The runtime's native replacements of guest SDK functions.
#pragma once

// Registers every area's replacements in the runtime's order; once, after the generated units and profile.
void RegisterNativeReplacements();
