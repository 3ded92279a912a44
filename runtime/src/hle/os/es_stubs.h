// The ES library entries the game calls, answered without an ES service.
#pragma once

#include <cstdint>

int32_t ESP_InitLib_stub();
int32_t ESP_CloseLib_stub();
int32_t ESP_GetTitleId_stub(uint32_t titleIdOut);
int32_t ESP_GetDataDir_stub(uint32_t titleIdHigh, uint32_t titleIdLow, uint32_t pathOut);
