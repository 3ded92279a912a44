// Deduplicated DVD read errors.
#include "hle/dvd/dvd_read_errors.h"

#include <fmt/format.h>

#include <cstdio>

#include "memory/memory.h"
#include "memory/memory_regions.h"

// Turns a failed read into one console line and a failed command block. DvdReadFatal does both; a
// caller without a block uses the report alone.
void ReportDvdReadError(DvdDisc& disc, const std::string& hostText, int64_t offset, uint32_t length,
                        const char* reason) {
  // The key is host text and offset only: a later failure at the same place stays silent even with
  // another length or reason. The insert both tests and records it.
  if (!disc.loggedReadErrors.insert(fmt::format("{}\n{}", hostText, offset)).second) return;
  fmt::print(stderr, "[dvd] ERROR: DVD read failed: host=\"{}\" offset={} (0x{:x}) length={}: {}\n", hostText, offset,
             static_cast<uint64_t>(offset), length, reason != nullptr ? reason : "unknown read error");
}

void DvdReadFatal(DvdDisc& disc, uint32_t commandBlock, const std::string& hostText, int64_t offset, uint32_t length,
                  const char* reason) {
  ReportDvdReadError(disc, hostText, offset, length, reason);
  StoreCommandResult(commandBlock, 0xFFFFFFFF, 0);
}

// The two words are tested separately, so a block that is only partly inside guest memory still
// gets the word that fits.
void StoreCommandResult(uint32_t commandBlock, uint32_t state, uint32_t transferred) {
  // Tested first: a block outside guest memory is the guest's error, not worth a memory fault report.
  if (Memory::Contains(commandBlock + kCommandStateOffset, 4)) {
    Memory::Write32(commandBlock + kCommandStateOffset, state);
  }
  if (Memory::Contains(commandBlock + kTransferredSizeOffset, 4)) {
    Memory::Write32(commandBlock + kTransferredSizeOffset, transferred);
  }
}
