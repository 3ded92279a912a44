// Guest memory, a NAND root and helpers to build ioctlv vector tables for the IOS device tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hle/ios/ios_dispatch.h"
#include "hle/nand/nand_guest_fixture.h"
#include "memory/memory.h"

namespace ios_test {
// Gives the device tests fixed guest buffers and short ways to build a vector table, send an
// ioctlv, open a path and inspect or fill memory. Ioctlv writes its entries through Vectors into
// the one table at kTable, so each call overwrites the table of the call before. The buffers lie
// 0x1000 bytes apart; longer contents run into the next one.
inline constexpr uint32_t kTable = 0x80110000;
inline constexpr uint32_t kIn = 0x80111000;
inline constexpr uint32_t kOut = 0x80112000;
inline constexpr uint32_t kOut2 = 0x80113000;
inline constexpr uint32_t kLastMem1Byte = 0x817FFFFF;

class IosTest : public nand_test::NandGuestTest {
 protected:
  // Writes (address, length) entries at kTable and answers kTable.
  static uint32_t Vectors(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    // An entry takes eight bytes, address first and length at +4, so entry 2 starts at kTable +
    // 16.
    for (size_t i = 0; i < entries.size(); ++i) {
      Memory::Write32(kTable + 8 * static_cast<uint32_t>(i), entries[i].first);
      Memory::Write32(kTable + 8 * static_cast<uint32_t>(i) + 4, entries[i].second);
    }
    return kTable;
  }
  // The counts are passed on as given and not derived from entries, which lets a test send a
  // mismatched shape.
  static int32_t Ioctlv(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut,
                        const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    return NAND_IOS_Ioctlv_HLE(fd, command, numIn, numOut, Vectors(entries));
  }
  static std::vector<uint8_t> Read(uint32_t guestAddr, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i) bytes[i] = Memory::Read8(guestAddr + i);
    return bytes;
  }
  static void Fill(uint32_t guestAddr, uint32_t count, uint8_t value) {
    for (uint32_t i = 0; i < count; ++i) Memory::Write8(guestAddr + i, value);
  }
  int32_t OpenPath(const std::string& guestPath, uint32_t mode) {
    PutText(nand_test::kPathA, guestPath);
    return NAND_IOS_Open_HLE(nand_test::kPathA, mode);
  }
};
}  // namespace ios_test
