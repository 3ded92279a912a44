// The pre-scan of an AX command list: well-formedness under one numbering, output count and aux returns.
#include "hle/audio/ax_commands.h"

namespace AxDspHle {
namespace {
// Walks a command list without running it, to check that each command is complete before the end
// command and to gather what the caller must prepare. Each word becomes a canonical id whose
// argument count gives the next position. Aux addresses beyond the array's capacity are dropped
// without failing the scan.
void AppendAux(AXWii::CommandListScan& result, uint32_t guestAddr) {
  if (result.auxBufferCount < kScanAuxCapacity) result.addresses[result.auxBufferCount++] = guestAddr;
}
}  // namespace

bool AXWii::ScanCommandList(AXCommandLayout layout, CommandListScan* result) const {
  uint32_t i = 0;
  while (i < commandListWords) {
    const uint32_t word = commandList[i];
    const uint32_t left = commandListWords - (i + 1);
    // Must come before the conversion: layout 3 words 4 and 5 both map to id 4, which takes no
    // arguments there.
    if (layout == 3 && word == kSetVoiceListWord) {
      if (left < 2) return false;
      i += 3;
      continue;
    }
    const uint32_t id = CanonicalCommandId(word, layout);
    if (id > kEndCommand) return false;
    if (id == kEndCommand) return true;
    const uint32_t argumentCount = CommandArgumentCount(id, layout);
    if (left < argumentCount) return false;
    if (result != nullptr) {
      const uint16_t* command = &commandList[i];
      if (id >= 5 && id <= 7) {
        // Three contiguous blocks: 0x1000 yields 0x1000, 0x1180 and 0x1300.
        const uint32_t returned = CommandAddress(command, 3);
        for (uint32_t block = 0; block < 3; ++block) AppendAux(*result, returned + block * kAuxBlockBytes);
      } else if (id == 8 || id == 9) {
        for (uint32_t k = 5; k <= 11; k += 2) AppendAux(*result, CommandAddress(command, k));
      } else if (id == 11 || id == 12) {
        ++result->replyCount;
      }
    }
    i += 1 + argumentCount;
  }
  return false;
}
}  // namespace AxDspHle
