// The host side of the file-system library's start: the game's title data folder exists below the NAND root.
#pragma once

struct CpuContext;

// Creates the title data folder on every call (failure ignored). The library's guest globals are the
// file-system device's to set up.
void ISFS_OpenLib_Initialize(CpuContext* ctx);
