// The IOS layer's own rows of the device table: "/dev/sha", "/dev/fs", "/dev/dolphin" and NAND files.
#pragma once

#include <span>

#include "hle/ios/ios_device_table.h"

std::span<const IosDevice> IosStorageDevices();
