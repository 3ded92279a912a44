// Native DVD replacements and their registration at the guest addresses.
#include "hle/dvd/dvd_replacements.h"

#include <string>

#include "cpu/abi_adaptors.h"
#include "cpu/static_init_order.h"
#include "cpu/translated_function_registry.h"
#include "hle/dvd/dvd_init.h"
#include "hle/dvd/dvd_reads.h"
#include "memory/memory.h"

int32_t DVDReadPrio_8009AF50(uint32_t fileInfo, uint32_t dst, int32_t length, int32_t offset) {
  return DvdReadPrio(ProcessDvdDisc(), fileInfo, dst, length, offset);
}

int32_t DVD__ReadAsyncPrio_HLE_8009ae60(uint32_t fileInfo, uint32_t dst, int32_t length, int32_t offset,
                                        uint32_t callback) {
  return DvdReadAsyncPrio(ProcessDvdDisc(), fileInfo, dst, length, offset, callback) ? 1 : 0;
}

int32_t DVD__ReadAbsAsyncPrio_HLE_8009f0f0(uint32_t commandBlock, uint32_t dst, int32_t length, uint32_t discOffset,
                                           uint32_t callback) {
  return DvdReadAbsAsyncPrio(ProcessDvdDisc(), commandBlock, dst, length, discOffset, callback) ? 1 : 0;
}

int32_t DVDLowInit_800A1260() {
  DVDInit_8009B160();
  return 1;
}

int32_t DVDLowInquiry_800A24A0(uint32_t record) {
  if (record != 0) Memory::Write32(record + 0x0C, 0);
  CompleteDvdCancelState();
  return 1;
}

int32_t DVDLowReadDiskID_800A14D0(uint32_t diskId) {
  if (diskId != 0) {
    Memory::Write32(diskId, CurrentDiscGameCode());
    Memory::Write8(diskId + 4, '0');
    Memory::Write8(diskId + 5, '1');
    Memory::Write8(diskId + 6, 1);
  }
  CompleteDvdCancelState();
  return 1;
}

int32_t DVDLowRead_800A2DE0(uint32_t dst, uint32_t length, uint32_t discOffset, uint32_t callback) {
  return DvdLowRead(ProcessDvdDisc(), dst, length, discOffset, callback) ? 1 : 0;
}

int32_t DVDLowUnencryptedRead_800A2160(uint32_t dst, uint32_t length, uint32_t discOffset, uint32_t callback) {
  return DVDLowRead_800A2DE0(dst, length, discOffset, callback);
}

const char* DVDResolveHostPathForTest(const char* discPath) {
  static std::string result;
  result.clear();
  if (discPath == nullptr || discPath[0] == '\0') return nullptr;
  DVDInit_8009B160();
  const DVDFileEntry* record = ProcessDvdDisc().index.Find(discPath);
  if (record == nullptr || record->directory) return nullptr;
  result = HostPathText(record->hostPath);
  return result.c_str();
}

int32_t DVDCheckDevice_800A0E10() { return 1; }
int32_t DVDLowClearCoverInterrupt_800A35C0() { return 1; }

namespace {
template <auto fn>
TranslatedFunctionInfo Native(uint32_t guestAddr, const char* name) {
  return {.guestAddress = guestAddr,
          .name = name,
          .tieKey = 0,
          .priority = 0,
          .nonvolatileFprMask = 0,
          .hostFunction = reinterpret_cast<const void*>(fn),
          .entry = &AbiRawCpuThunk<fn>::Invoke,
          .rawDispatch = 1,
          .kind = TranslatedFunctionKind::kNative};
}
}  // namespace

// Function-local, so it is built before the registration unit below runs.
std::span<const TranslatedFunctionInfo> DvdReplacementRegistrations() {
  static const TranslatedFunctionInfo registrations[] = {
      Native<&DVDInit_8009B160>(0x8009B160, "DVDInit_8009B160"),
      Native<&DVDReadPrio_8009AF50>(0x8009AF50, "DVDReadPrio_8009AF50"),
      Native<&DVD__ReadAsyncPrio_HLE_8009ae60>(0x8009AE60, "DVD__ReadAsyncPrio_HLE_8009ae60"),
      Native<&DVD__ReadAbsAsyncPrio_HLE_8009f0f0>(0x8009F0F0, "DVD__ReadAbsAsyncPrio_HLE_8009f0f0"),
      Native<&DVDLowInit_800A1260>(0x800A1260, "DVDLowInit_800A1260"),
      Native<&DVDLowInquiry_800A24A0>(0x800A24A0, "DVDLowInquiry_800A24A0"),
      Native<&DVDLowReadDiskID_800A14D0>(0x800A14D0, "DVDLowReadDiskID_800A14D0"),
      Native<&DVDLowRead_800A2DE0>(0x800A2DE0, "DVDLowRead_800A2DE0"),
      Native<&DVDLowUnencryptedRead_800A2160>(0x800A2160, "DVDLowUnencryptedRead_800A2160"),
      Native<&DVDCheckDevice_800A0E10>(0x800A0E10, "DVDCheckDevice_800A0E10"),
      Native<&DVDLowClearCoverInterrupt_800A35C0>(0x800A35C0, "DVDLowClearCoverInterrupt_800A35C0"),
  };
  return registrations;
}

namespace {
struct Registration {
  Registration() {
    for (const TranslatedFunctionInfo& info : DvdReplacementRegistrations()) TranslatedFunctionRegistry::Register(info);
  }
};
__attribute__((init_priority(BRACKENHOLD_INIT_RUNTIME_REGISTRATION))) Registration g_registration;
}  // namespace
