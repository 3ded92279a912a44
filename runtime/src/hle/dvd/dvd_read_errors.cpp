// Deduplicated DVD read errors.
#include "hle/dvd/dvd_read_errors.h"

#include <fmt/format.h>

#include <cstdio>

#include "memory/memory.h"

void ReportDvdReadError(DvdDisc& disc, const std::string& hostText, int64_t offset, uint32_t length,
                        const char* reason) {
  if (!disc.loggedReadErrors.insert(fmt::format("{}\n{}", hostText, offset)).second) return;
  fmt::print(stderr, "[dvd] ERROR: DVD read failed: host=\"{}\" offset={} (0x{:x}) length={}: {}\n", hostText, offset,
             static_cast<uint64_t>(offset), length, reason != nullptr ? reason : "unknown read error");
}

void DvdReadFatal(DvdDisc& disc, uint32_t commandBlock, const std::string& hostText, int64_t offset, uint32_t length,
                  const char* reason) {
  ReportDvdReadError(disc, hostText, offset, length, reason);
  try {
    Memory::Write32(commandBlock + kCommandStateOffset, 0xFFFFFFFF);
    Memory::Write32(commandBlock + kTransferredSizeOffset, 0);
  } catch (const Memory::AccessViolation&) {
  }
}
