// The IOS client entries' and the file-system library start's registrations at their guest addresses.
#include "hle/ios/ios_registration.h"

#include "cpu/native_registration.h"
#include "hle/ios/ios_async_calls.h"
#include "hle/ios/ios_dispatch.h"
#include "hle/nand/isfs_openlib.h"

// Ties guest code addresses to the host functions that stand in for the IOS client calls,
// synchronous and asynchronous, together with the ISFS library start and one stub. The table is a
// function-local static, built on the first call and then shared by later calls, so the returned
// span stays valid for the rest of the run. Rows are not in address order, so code that walks the
// span must not assume sorting. Two open rows lie four bytes, one PowerPC instruction, apart:
// 0x8003B1F0 and 0x8003B1F4.
std::span<const TranslatedFunctionInfo> IosRegistrations() {
  static const TranslatedFunctionInfo registrations[] = {
      NativeRegistration<&NAND_IOS_Open_HLE>(0x8003B1F0, "NAND_IOS_Open_HLE"),
      NativeRegistration<&NAND_IOS_OpenBody_HLE_8003B1F4>(0x8003B1F4, "NAND_IOS_OpenBody_HLE_8003B1F4",
                                                          kNonvolatileFprMaskBits),
      NativeRegistration<&NAND_IOS_Close_HLE>(0x8003B3E0, "NAND_IOS_Close_HLE"),
      NativeRegistration<&NAND_IOS_Read_HLE>(0x8003B590, "NAND_IOS_Read_HLE"),
      NativeRegistration<&NAND_IOS_Write_HLE>(0x8003B7A0, "NAND_IOS_Write_HLE"),
      NativeRegistration<&NAND_IOS_Seek_HLE>(0x8003B990, "NAND_IOS_Seek_HLE"),
      NativeRegistration<&NAND_IOS_Ioctl_Entry_HLE>(0x8003BBC0, "NAND_IOS_Ioctl_Entry_HLE", kNonvolatileFprMaskBits),
      NativeRegistration<&ISFS_OpenLib_HLE_80030060>(0x80030060, "ISFS_OpenLib_HLE_80030060",
                                                     kNonvolatileFprMaskBits),
      NativeRegistration<&NAND_IOS_Ioctlv_Entry_HLE>(0x8003BF20, "NAND_IOS_Ioctlv_Entry_HLE",
                                                     kNonvolatileFprMaskBits),
      NativeRegistration<&Stub_8001B408>(0x8001B408, "Stub_8001B408"),
      NativeRegistration<&IOS_IoctlAsync_8003BA80>(0x8003BA80, "IOS_IoctlAsync_8003BA80", kNonvolatileFprMaskBits),
      NativeRegistration<&IOS_OpenAsync_HLE>(0x8003B0D0, "IOS_OpenAsync_HLE", kNonvolatileFprMaskBits),
      NativeRegistration<&IOS_CloseAsync_HLE>(0x8003B320, "IOS_CloseAsync_HLE", kNonvolatileFprMaskBits),
      NativeRegistration<&IOS_ReadAsync_HLE>(0x8003B490, "IOS_ReadAsync_HLE", kNonvolatileFprMaskBits),
      NativeRegistration<&IOS_WriteAsync_HLE>(0x8003B6A0, "IOS_WriteAsync_HLE", kNonvolatileFprMaskBits),
      NativeRegistration<&IOS_SeekAsync_HLE>(0x8003B8B0, "IOS_SeekAsync_HLE", kNonvolatileFprMaskBits),
      NativeRegistration<&IOS_IoctlvAsync_HLE>(0x8003BE30, "IOS_IoctlvAsync_HLE", kNonvolatileFprMaskBits),
  };
  // The span only points at the array; without static storage the caller would be left with a view
  // of a dead local.
  return registrations;
}
