// The DVD replacements' registrations at their guest addresses.
#include "hle/dvd/dvd_registration.h"

#include "cpu/native_registration.h"
#include "hle/dvd/dvd_init.h"
#include "hle/dvd/dvd_replacements.h"

// Supplies the table that ties each native DVD routine to the guest address it stands in for. A
// row gives the function, its address and its name, and the address must agree with the
// hexadecimal suffix of the name. The first row's address also appears as kDvdInitAddress, so both
// change together.
std::span<const TranslatedFunctionInfo> DvdReplacementRegistrations() {
  static const TranslatedFunctionInfo registrations[] = {
      NativeRegistration<&DVDInit_8009B160>(0x8009B160, "DVDInit_8009B160"),
      NativeRegistration<&DVDReadPrio_8009AF50>(0x8009AF50, "DVDReadPrio_8009AF50"),
      NativeRegistration<&DVD__ReadAsyncPrio_HLE_8009ae60>(0x8009AE60, "DVD__ReadAsyncPrio_HLE_8009ae60"),
      NativeRegistration<&DVD__ReadAbsAsyncPrio_HLE_8009f0f0>(0x8009F0F0, "DVD__ReadAbsAsyncPrio_HLE_8009f0f0"),
      NativeRegistration<&DVDLowInit_800A1260>(0x800A1260, "DVDLowInit_800A1260"),
      NativeRegistration<&DVDLowInquiry_800A24A0>(0x800A24A0, "DVDLowInquiry_800A24A0"),
      NativeRegistration<&DVDLowReadDiskID_800A14D0>(0x800A14D0, "DVDLowReadDiskID_800A14D0"),
      NativeRegistration<&DVDLowRead_800A2DE0>(0x800A2DE0, "DVDLowRead_800A2DE0"),
      NativeRegistration<&DVDLowUnencryptedRead_800A2160>(0x800A2160, "DVDLowUnencryptedRead_800A2160"),
      NativeRegistration<&DVDCheckDevice_800A0E10>(0x800A0E10, "DVDCheckDevice_800A0E10"),
      NativeRegistration<&DVDLowClearCoverInterrupt_800A35C0>(0x800A35C0, "DVDLowClearCoverInterrupt_800A35C0"),
  };
  // The span only views the array, which is static so that the view stays valid after the return.
  return registrations;
}
