// The DVD read replacements: file reads through the extent table, absolute reads and the low-level drive reads.
// Synchronous host reads; a failure is logged once per host file and offset and never stops the process.
#pragma once

#include <cstdint>
#include <optional>

#include "hle/dvd/dvd_disc.h"

inline constexpr uint32_t kFileInfoStartWordOffset = 0x30;
inline constexpr int32_t kDvdReadFailed = -3;
// The low-level callback values.
inline constexpr uint32_t kLowTransferComplete = 1;
inline constexpr uint32_t kLowTransferError = 2;

struct AbsReadResult {
  const DVDFileEntry* record;
  uint32_t offsetInFile;
  uint32_t length;
};

// Bytes read, or -3 with the block marked failed.
int32_t DvdReadPrio(DvdDisc& disc, uint32_t fileInfo, uint32_t dst, int32_t length, int32_t offset);
// The same read, then the callback with r3 = result and r4 = file info; true on success.
bool DvdReadAsyncPrio(DvdDisc& disc, uint32_t fileInfo, uint32_t dst, int32_t length, int32_t offset,
                      uint32_t callback);
// A disc offset as a byte position, else as a word offset; length 0 is the rest of the file. Initialises the
// disc first.
std::optional<AbsReadResult> ResolveAbsRead(DvdDisc& disc, uint32_t discOffset, uint32_t length);
// No partial reads; the callback gets r3 = bytes or -3, r4 = the block.
bool DvdReadAbsAsyncPrio(DvdDisc& disc, uint32_t commandBlock, uint32_t dst, int32_t length, uint32_t discOffset,
                         uint32_t callback);
// Offset 0 with at least 32 bytes is the synthetic disc header; the callback gets 1 or 2.
bool DvdLowRead(DvdDisc& disc, uint32_t dst, uint32_t length, uint32_t discOffset, uint32_t callback);
