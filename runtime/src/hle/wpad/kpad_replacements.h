// The game's KPAD reads, answered from the virtual Wii Remote. Main thread only.
#pragma once

#include <cstdint>

// Steps the remote once per displayed frame and writes up to `count` KPAD status records, newest first.
int32_t KPADReadEx_HLE(uint32_t channel, uint32_t buffer, uint32_t count, uint32_t errorAddr);
// Raw WPAD status records from the samples of the last KPAD read.
void KPADGetUnifiedWpadStatus_HLE(uint32_t channel, uint32_t buffer, uint32_t count);
