// Registers the IOS client entries, the file-system library start and their neighbours at static initialisation.
#include "cpu/native_registration.h"
#include "cpu/static_init_order.h"
#include "hle/ios/ios_dispatch.h"
#include "hle/nand/isfs_openlib.h"
#include "hle/os/launch_dol.h"
#include "hle/os/sc_replacements.h"

namespace {
constexpr uint32_t kNonvolatileFprs = 0xFFFFC000;

struct IosRegistration {
  IosRegistration() {
    for (const TranslatedFunctionInfo& info : {
             NativeRegistration<&NAND_IOS_Open_HLE>(0x8003B1F0, "NAND_IOS_Open_HLE"),
             NativeRegistration<&NAND_IOS_OpenBody_HLE_8003B1F4>(0x8003B1F4, "NAND_IOS_OpenBody_HLE_8003B1F4",
                                                                 kNonvolatileFprs),
             NativeRegistration<&NAND_IOS_Close_HLE>(0x8003B3E0, "NAND_IOS_Close_HLE"),
             NativeRegistration<&NAND_IOS_Read_HLE>(0x8003B590, "NAND_IOS_Read_HLE"),
             NativeRegistration<&NAND_IOS_Write_HLE>(0x8003B7A0, "NAND_IOS_Write_HLE"),
             NativeRegistration<&NAND_IOS_Seek_HLE>(0x8003B990, "NAND_IOS_Seek_HLE"),
             NativeRegistration<&NAND_IOS_Ioctl_Entry_HLE>(0x8003BBC0, "NAND_IOS_Ioctl_Entry_HLE", kNonvolatileFprs),
             NativeRegistration<&ISFS_OpenLib_HLE_80030060>(0x80030060, "ISFS_OpenLib_HLE_80030060",
                                                            kNonvolatileFprs),
             NativeRegistration<&NAND_IOS_Ioctlv_Entry_HLE>(0x8003BF20, "NAND_IOS_Ioctlv_Entry_HLE",
                                                            kNonvolatileFprs),
             NativeRegistration<&Stub_8001B408>(0x8001B408, "Stub_8001B408"),
             NativeRegistration<&SCGetMplsMovieWatched_HLE>(0x80054320, "SCGetMplsMovieWatched_HLE"),
             NativeRegistration<&OSLaunchDol_HLE>(0x80048DF0, "OSLaunchDol_HLE", kNonvolatileFprs),
         }) {
      TranslatedFunctionRegistry::Register(info);
    }
  }
};
__attribute__((init_priority(BRACKENHOLD_INIT_RUNTIME_REGISTRATION))) const IosRegistration g_iosRegistration;
}  // namespace
