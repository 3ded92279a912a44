// The game's KPAD reads answered from a real Wii Remote instead of the virtual one. Registered for no guest
// function: the virtual remote serves the game. Main thread only.
#pragma once

#include <cstdint>

// One KPAD status record with button edges and accelerometer magnitudes; the number written, 0 or 1.
int32_t KPAD__Read_HLE(uint32_t channel, uint32_t statusAddr, uint32_t length);
// min(count, 16) raw WPAD status records of 64 bytes, all of the same sample; 1 when a sample was read.
int32_t KPAD__GetUnifiedWpadStatus_HLE(uint32_t channel, uint32_t statusAddr, uint32_t count);
