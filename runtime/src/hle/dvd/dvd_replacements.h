// The guest DVD routines replaced natively, under plain symbol names, on the process's disc.
#pragma once

#include <cstdint>

extern "C" {
int32_t DVDReadPrio_8009AF50(uint32_t fileInfo, uint32_t dst, int32_t length, int32_t offset);
int32_t DVD__ReadAsyncPrio_HLE_8009ae60(uint32_t fileInfo, uint32_t dst, int32_t length, int32_t offset,
                                        uint32_t callback);
int32_t DVD__ReadAbsAsyncPrio_HLE_8009f0f0(uint32_t commandBlock, uint32_t dst, int32_t length, uint32_t discOffset,
                                           uint32_t callback);
int32_t DVDLowInit_800A1260();
int32_t DVDLowInquiry_800A24A0(uint32_t record);
int32_t DVDLowReadDiskID_800A14D0(uint32_t diskId);
int32_t DVDLowRead_800A2DE0(uint32_t dst, uint32_t length, uint32_t discOffset, uint32_t callback);
int32_t DVDLowUnencryptedRead_800A2160(uint32_t dst, uint32_t length, uint32_t discOffset, uint32_t callback);
int32_t DVDCheckDevice_800A0E10();
int32_t DVDLowClearCoverInterrupt_800A35C0();

// For test drivers: initialises the disc, then the host file serving `discPath`, or null for a directory, an
// unknown path, null or "". Valid until the next call.
const char* DVDResolveHostPathForTest(const char* discPath);
}
