// The pre-scan of an AX command list: well-formedness under one numbering, output count and aux returns.
#include "hle/audio/ax_state.h"

namespace AxDspHle {
namespace {
constexpr uint32_t kEndCommand = 14;
constexpr uint32_t kAuxBlockBytes = 384;

// Argument words of canonical command `id` under `layout`.
uint32_t ArgumentCount(uint32_t id, AXCommandLayout layout) {
  switch (id) {
    case 0:
    case 1:
    case 2:
    case 3:
      return 2;
    case 4:
      return layout == 3 ? 0 : 2;
    case 5:
    case 6:
    case 7:
      return 5;
    case 8:
    case 9:
      return 13;
    case 10:
      return 4;
    case 11:
    case 12:
      return layout == 2 || layout == 3 ? 4 : 5;
    case 13:
      return 8;
    default:
      return 0;
  }
}

void AppendAux(AXWii::CommandListScan& result, uint32_t guestAddr) {
  if (result.auxBufferCount < kScanAuxCapacity) result.addresses[result.auxBufferCount++] = guestAddr;
}
}  // namespace

bool AXWii::ScanCommandList(AXCommandLayout layout, CommandListScan* result) const {
  uint32_t i = 0;
  while (i < commandListWords) {
    const uint32_t word = commandList[i];
    const uint32_t left = commandListWords - (i + 1);
    if (layout == 3 && word == 4) {
      if (left < 2) return false;
      i += 3;
      continue;
    }
    const uint32_t id = layout == 3 && word > 4 ? word - 1 : word;
    if (id > kEndCommand) return false;
    if (id == kEndCommand) return true;
    const uint32_t argumentCount = ArgumentCount(id, layout);
    if (left < argumentCount) return false;
    if (result != nullptr) {
      const auto address = [&](uint32_t k) {
        return (static_cast<uint32_t>(commandList[i + 1 + k]) << 16) | commandList[i + 2 + k];
      };
      if (id >= 5 && id <= 7) {
        const uint32_t returned = address(3);
        for (uint32_t block = 0; block < 3; ++block) AppendAux(*result, returned + block * kAuxBlockBytes);
      } else if (id == 8 || id == 9) {
        for (uint32_t k = 5; k <= 11; k += 2) AppendAux(*result, address(k));
      } else if (id == 11 || id == 12) {
        ++result->replyCount;
      }
    }
    i += 1 + argumentCount;
  }
  return false;
}
}  // namespace AxDspHle
