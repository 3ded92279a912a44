// The NAND replacements' registrations at their guest addresses.
#include "hle/nand/nand_registration.h"

#include <array>

#include "cpu/native_registration.h"
#include "hle/nand/nand_api.h"

namespace {
// Builds one table that pairs guest addresses with the host functions that replace the NAND calls.
// The macro uses each function name twice, as the template argument of NativeRegistration and,
// through #fn, as text, so the two cannot drift apart. NandRegistrations hands the table out as a
// span, which does not own the entries.
#define BRACKENHOLD_NAND_ENTRY(addr, fn) NativeRegistration<&fn>(addr, #fn)

// Returns a reference, so that the span made from it points into the static array and not at a
// temporary copy that would die with the call.
const auto& Registrations() {
  // Built on the first call and kept until the process ends. The element type and the count are
  // deduced from the entries, so a new one needs only its line, but all must have the same type.
  static const std::array registrations = {
      BRACKENHOLD_NAND_ENTRY(0x80042900, NANDInit_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80042B10, NANDGetCurrentDir_HLE),
      BRACKENHOLD_NAND_ENTRY(0x800432A0, NANDCheck_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80041460, NANDOpen_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80041700, NANDClose_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80040330, NANDRead_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80040420, NANDWrite_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80040510, NANDSeek_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80040B90, NANDGetLength_HLE),
      BRACKENHOLD_NAND_ENTRY(0x8003FE20, NANDCreate_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80040120, NANDDelete_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80040660, NANDCreateDir_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80040B20, NANDMove_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80041000, NANDGetStatus_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80042F10, NANDGetType_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80041580, NANDOpenAsync_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80041770, NANDCloseAsync_HLE),
      BRACKENHOLD_NAND_ENTRY(0x800403A0, NANDReadAsync_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80040490, NANDWriteAsync_HLE),
      BRACKENHOLD_NAND_ENTRY(0x800405B0, NANDSeekAsync_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80040CA0, NANDGetLengthAsync_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80041600, NANDPrivateOpenAsync_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80041800, NANDPrivateSafeOpenAsync_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80041E10, NANDSafeCloseAsync_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80040020, NANDPrivateCreateAsync_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80040870, NANDPrivateCreateDirAsync_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80040270, NANDPrivateDeleteAsync_HLE),
      BRACKENHOLD_NAND_ENTRY(0x800410E0, NANDPrivateGetStatusAsync_HLE),
      BRACKENHOLD_NAND_ENTRY(0x80042F60, NANDPrivateGetTypeAsync_HLE),
  };
  return registrations;
}
#undef BRACKENHOLD_NAND_ENTRY
}  // namespace

std::span<const TranslatedFunctionInfo> NandRegistrations() { return Registrations(); }
