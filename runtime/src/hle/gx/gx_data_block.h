// Fixed guest addresses of the game's GX library globals and the offsets inside its GX data block.
#pragma once

#include <cstdint>
#include <exception>

namespace GxData {
inline constexpr uint32_t kBlockPointer = 0x806F6D40;  // u32: the data block's address
inline constexpr uint32_t kBlock = 0x8070C510;
inline constexpr uint32_t kBlockBytes = 0x600;
inline constexpr uint32_t kFifoObject = 0x8070C490;  // 128 bytes
inline constexpr uint32_t kFifoObjectBytes = 128;
inline constexpr uint32_t kFifoBookkeeping = 0x8070CB10;  // 72 bytes
inline constexpr uint32_t kFifoBookkeepingBytes = 72;
inline constexpr uint32_t kFifoFlagA = 0x806F4630;   // u8
inline constexpr uint32_t kFifoFlagB = 0x806F4631;   // u8
inline constexpr uint32_t kFifoWord = 0x806F4640;    // u32
inline constexpr uint32_t kInitThread = 0x806F4644;  // u32
inline constexpr uint32_t kPeWord = 0x806F4650;      // u32
inline constexpr uint32_t kDrawDone = 0x806F4658;    // u8: 0 pending, 1 done

// Offsets inside the block.
inline constexpr uint32_t kSyncField = 0x002;    // u16
inline constexpr uint32_t kPeFlags = 0x00A;      // u16
inline constexpr uint32_t kDirtyState = 0x5FC;   // u32
inline constexpr uint32_t kInListFlag = 0x5F8;   // u8
inline constexpr uint32_t kSaveStateFlag = 0x5F9;  // u8

// Guest interrupt handlers the library installs.
inline constexpr uint32_t kCpInterruptHandler = 0x80032BB0;
inline constexpr uint32_t kPeTokenHandler = 0x80035380;
inline constexpr uint32_t kPeFinishHandler = 0x80035460;

// The block's address, 0 before GXInit. May throw Memory::AccessViolation.
uint32_t BlockAddress();

// Runs `update` (block address) on the block after GXInit; guest-memory faults are swallowed, as the console
// library would never see them.
template <typename Update>
void UpdateBlock(Update update) {
  try {
    if (const uint32_t block = BlockAddress(); block != 0) update(block);
  } catch (const std::exception&) {
  }
}

// The u16 at +0x002 set to 0, as each synchronisation and register-image rewrite leaves it.
void ClearSyncField();
}  // namespace GxData
