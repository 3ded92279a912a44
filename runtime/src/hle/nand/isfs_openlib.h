// The file-system library's start: the game's title data folder exists below the NAND root, and the library's
// guest globals say "/dev/fs" is open as descriptor 1 with its IOS heap carved from the IPC buffer arena.
#pragma once

#include <cstdint>

struct CpuContext;

inline constexpr uint32_t kIsfsHeapBytes = 0x1540;

// Creates the title data folder on every call (failure ignored), then sets up the library's globals once.
// r3, r4, r5 and LR are restored around the two guest calls.
void ISFS_OpenLib_Initialize(CpuContext* ctx);
extern "C" void ISFS_OpenLib_HLE_80030060(CpuContext* ctx);
