// The IOS layer's own rows of the device table.
#include "hle/ios/ios_storage_devices.h"

#include "hle/ios/dolphin_device.h"
#include "hle/ios/isfs_device.h"
#include "hle/ios/nand_file_device.h"
#include "hle/ios/sha_device.h"

std::span<const IosDevice> IosStorageDevices() {
  static const IosDevice rows[] = {ShaDevice(), IsfsDevice(), DolphinDevice(), NandFileDevice()};
  return rows;
}
