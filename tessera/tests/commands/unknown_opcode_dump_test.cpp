/*
 * Dumps windows of a 40-byte stream whose bytes equal their own positions, so a wrong window edge
 * shows up as a wrong number.
 */
#include "tessera/commands/unknown_opcode_dump.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tessera::gx {
namespace {
TEST(UnknownOpcodeDump, BracketsTheOpcodeAndStaysInsideTheStream) {
  std::vector<uint8_t> stream(40);
  std::iota(stream.begin(), stream.end(), uint8_t{0});
  // Position 2 gets a value unlike its index, so the brackets must hold the byte read there.
  stream[2] = 0x7F;
  EXPECT_EQ(unknown_opcode_dump(stream.data(), 2, 5), "  hex dump (pos 0-4): 00 01[7f] 03 04");
  EXPECT_EQ(unknown_opcode_dump(stream.data(), 0, 1), "  hex dump (pos 0-0):[00]");
  // 16 bytes on each side of the opcode at 20.
  EXPECT_EQ(unknown_opcode_dump(stream.data(), 20, 40),
            "  hex dump (pos 4-36): 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13[14]"
            " 15 16 17 18 19 1a 1b 1c 1d 1e 1f 20 21 22 23 24");
}
}  // namespace
}  // namespace tessera::gx
