// The ES library's title queries, answered from the game code at guest 0x80000000.
#pragma once

#include <cstdint>

inline constexpr int32_t kEsBadOutput = -1017;

int32_t ESP_InitLib_stub();
int32_t ESP_CloseLib_stub();
// Writes 0x00010004 and the game code; −1017 for output 0 (one line per run).
int32_t ESP_GetTitleId_stub(uint32_t titleIdOut);
// Writes "/title/%08x/%08x/data" and a NUL; −1017 for output 0 or one not 32-byte aligned (one line per cause).
int32_t ESP_GetDataDir_stub(uint32_t titleIdHigh, uint32_t titleIdLow, uint32_t pathOut);
