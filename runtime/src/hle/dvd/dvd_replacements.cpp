// Native DVD replacements and their registration at the guest addresses.
#include "hle/dvd/dvd_replacements.h"

#include <string>

#include "config/config_paths.h"
#include "hle/dvd/dvd_init.h"
#include "hle/dvd/dvd_reads.h"
#include "memory/memory.h"

// Fits the guest's call signatures onto the shared read code by adding the process's disc. The
// reads with a callback turn success into 1 or 0, while this one passes on the byte count or -3.
// The drive routines answer 1 for success, some after storing an ID or emptying the queues.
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
  // Repeated calls are harmless, since the initialisation returns at once after its first run.
  DVDInit_8009B160();
  return 1;
}

int32_t DVDLowInquiry_800A24A0(uint32_t record) {
  if (record != 0) Memory::Write32(record + 0x0C, 0);
  CompleteDvdCancelState();
  return 1;
}

// Writes the same seven bytes that StoreDiscId puts at 0x80000000, so the two must change
// together.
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
  // Static so that the returned pointer outlives the call. It is cleared first, so even a call
  // that returns null ends the use of an earlier result.
  static std::string result;
  result.clear();
  // Checked before the initialisation, so null or an empty path never triggers it.
  if (discPath == nullptr || discPath[0] == '\0') return nullptr;
  DVDInit_8009B160();
  const DVDFileEntry* record = ProcessDvdDisc().index.Find(discPath);
  if (record == nullptr || record->directory) return nullptr;
  result = HostPathText(record->hostPath);
  return result.c_str();
}

// A fixed answer that touches no guest memory and needs no initialised disc.
int32_t DVDCheckDevice_800A0E10() { return 1; }
int32_t DVDLowClearCoverInterrupt_800A35C0() { return 1; }
