// The DVD read error line, printed once per host file and offset, and the failed command block.
#pragma once

#include <cstdint>
#include <string>

#include "hle/dvd/dvd_disc.h"

inline constexpr uint32_t kCommandStateOffset = 0x0C;
inline constexpr uint32_t kTransferredSizeOffset = 0x20;

// "[dvd] ERROR: DVD read failed: host=... offset=... length=...: reason", unless this host text and offset were
// reported before. A null reason is "unknown read error".
void ReportDvdReadError(DvdDisc& disc, const std::string& hostText, int64_t offset, uint32_t length,
                        const char* reason);
// Stores the state (+0x0C), then the transferred size (+0x20); a block outside guest memory is left alone.
void StoreCommandResult(uint32_t commandBlock, uint32_t state, uint32_t transferred);
// Reports, then marks the block failed (state -1, transferred 0); a block outside guest memory is left alone.
void DvdReadFatal(DvdDisc& disc, uint32_t commandBlock, const std::string& hostText, int64_t offset, uint32_t length,
                  const char* reason);
