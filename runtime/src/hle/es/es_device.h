// "/dev/es" (descriptor 3): the device id, the device certificate, the title id and signatures.
#pragma once

#include <cstdint>
#include <span>

#include "hle/ios/ios_device_table.h"

// The running game's title id: 0x00010004 in the high word, the game code in the low word.
uint64_t CurrentQzrTitleId();
// Crypto failures answer −101; nothing about the keys is printed.
int32_t HandleEsIoctlv(uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors);
// The IOS device table's row of "/dev/es".
std::span<const IosDevice> EsIosDevices();
