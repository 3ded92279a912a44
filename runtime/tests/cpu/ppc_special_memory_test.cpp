// String moves, the reservation pair, byte-reversed forms, stfiwx and dcbz on guest memory.
#include "cpu/ppc_special_memory.h"

#include <gtest/gtest.h>

#include <string>

#include "cpu/ppc_string.h"
#include "hle/mods/executable_write_guard.h"
#include "support/guest_memory_fixture.h"
#include "support/death_test_style.h"

namespace {
using SpecialMemory = GuestMemoryTest;

using ByteList = std::vector<uint8_t>;

// Five bytes from r31 fill that register and go on in r0, since the number wraps after 31. The
// fifth byte lands in the top byte and the rest is cleared, which the all-ones start value of r0
// makes visible. r1 must stay untouched.
TEST_F(SpecialMemory, LswiWrapsTheRegisterNumberAndLeftAlignsTheTail) {
  PutBytes(kData, {1, 2, 3, 4, 5, 6, 7});
  ctx_.r[0] = 0xFFFFFFFF;
  ctx_.r[1] = kStack;
  PPC_Lswi(31, kData, 5);
  EXPECT_EQ(ctx_.r[31], 0x01020304u);
  EXPECT_EQ(ctx_.r[0], 0x05000000u);
  EXPECT_EQ(ctx_.r[1], kStack);
}

// A count of 0 stands for 32, which fills r3 to r10. The 33rd source byte is 0x20 and would show
// up in r11 if the move ran too far.
TEST_F(SpecialMemory, LswiOfZeroMovesThirtyTwoBytes) {
  ByteList bytes(33);
  for (uint8_t i = 0; i < 33; ++i) bytes[i] = i;
  PutBytes(kData, bytes);
  PPC_Lswi(3, kData, 0);
  EXPECT_EQ(ctx_.r[3], 0x00010203u);
  EXPECT_EQ(ctx_.r[10], 0x1C1D1E1Fu);
  EXPECT_EQ(ctx_.r[11], 0u);
}

TEST_F(SpecialMemory, LswxTakesTheXerCountAndZeroMovesNothing) {
  PutBytes(kData, {0xA, 0xB, 0xC, 0xD, 0xE, 0xF});
  ctx_.r[5] = 0x55555555;
  // A bit above the count field is set here, so the count has to be masked out of XER; using the
  // whole register would give a huge length.
  ctx_.xer = 0x20000000;  // count 0
  PPC_Lswx(5, kData);
  EXPECT_EQ(ctx_.r[5], 0x55555555u);
  ctx_.xer = 0x20000006;
  PPC_Lswx(5, kData);
  EXPECT_EQ(ctx_.r[5], 0x0A0B0C0Du);
  // Six bytes fill r5 and leave two, left-aligned in r6 with zeros below.
  EXPECT_EQ(ctx_.r[6], 0x0E0F0000u);
}

TEST_F(SpecialMemory, StoreStringsMoveRegisterBytesInOrder) {
  ctx_.r[30] = 0x11223344;
  ctx_.r[31] = 0x55667788;
  ctx_.r[0] = 0x99AABBCC;
  PPC_Stswi(30, kData, 9);
  // Nine bytes take r30, r31 and the top byte of r0. The zero in tenth place shows that the store
  // ended there.
  EXPECT_EQ(Bytes(kData, 10), (ByteList{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0}));
  ctx_.xer = 3;
  PPC_Stswx(0, kData + 16);
  EXPECT_EQ(Bytes(kData + 16, 4), (ByteList{0x99, 0xAA, 0xBB, 0}));
}

// There is one reservation: the second lwarx replaces the first, and a stwcx. uses it up whether
// it succeeds or not. CR0 takes EQ for success plus a copy of SO, and the other seven CR fields
// keep their 7s. Failure with SO set gives 1 in the top digit; success with SO clear gives 2.
TEST_F(SpecialMemory, ReservationMatchesOnlyTheLastLwarxAndIsUsedUp) {
  Memory::Write32(kData, 0xAAAAAAAA);
  Memory::Write32(kData + 8, 0xBBBBBBBB);
  ctx_.xer = 0x80000000u;
  ctx_.cr = 0xF7777777;
  EXPECT_EQ(PPC_Lwarx(kData), 0xAAAAAAAAu);
  PPC_Lwarx(kData + 8);
  EXPECT_EQ(PPC_Stwcx(kData, 1), 0u);
  EXPECT_EQ(Memory::Read32(kData), 0xAAAAAAAAu);
  EXPECT_EQ(ctx_.cr, 0x17777777u) << "CR0 = (0, 0, 0, SO)";
  EXPECT_EQ(PPC_Stwcx(kData + 8, 2), 0u) << "the failed stwcx. cleared the reservation";
  EXPECT_EQ(Memory::Read32(kData + 8), 0xBBBBBBBBu);

  ctx_.xer = 0;
  PPC_Lwarx(kData);
  EXPECT_EQ(PPC_Stwcx(kData, 0x12345678), 1u);
  EXPECT_EQ(Memory::Read32(kData), 0x12345678u);
  EXPECT_EQ(ctx_.cr, 0x27777777u);
}

TEST_F(SpecialMemory, ByteReversedForms) {
  // The upper half of the register is ignored; the two low bytes are stored swapped.
  PPC_StoreHalfwordByteReverse(kData, 0xFFFF1234);
  EXPECT_EQ(Bytes(kData, 2), (ByteList{0x34, 0x12}));
  PPC_StoreWordByteReverse(kData + 4, 0x01020304);
  EXPECT_EQ(Bytes(kData + 4, 4), (ByteList{4, 3, 2, 1}));
  EXPECT_EQ(PPC_LoadWordByteReverse(kData + 4), 0x01020304u);
  EXPECT_EQ(PPC_LoadHalfwordByteReverse(kData), 0x1234u);
  PPC_StoreWordByteReverse(0x800FFFFE, 0xA1B2C3D4);  // across a MiB: the slow path
  EXPECT_EQ(PPC_LoadWordByteReverse(0x800FFFFE), 0xA1B2C3D4u);
}

TEST_F(SpecialMemory, StfiwxStoresTheLowWordOfThePattern) {
  // The pattern is stored as it is, with no conversion to single.
  PPC_Stfiwx(kData, FromBits(0x12345678DEADBEEF));
  EXPECT_EQ(Memory::Read32(kData), 0xDEADBEEFu);
}

// A block is 32 bytes, so the word at +32 must survive the first call. The second call clears it
// through the mirror address, which shows that both addresses reach the same storage.
TEST_F(SpecialMemory, DcbzZeroesOneBlock) {
  for (uint32_t i = 0; i < 48; i += 4) Memory::Write32(kData + i, 0xFFFFFFFF);
  EXPECT_EQ(memset_zero_32(kData), 0u);
  for (uint32_t i = 0; i < 32; i += 4) EXPECT_EQ(Memory::Read32(kData + i), 0u);
  EXPECT_EQ(Memory::Read32(kData + 32), 0xFFFFFFFFu);
  memset_zero_32(0xC0100020);  // the uncached mirror of the same RAM
  EXPECT_EQ(Memory::Read32(kData + 32), 0u);
}

TEST_F(SpecialMemory, DcbzOfAGuardedBlockGoesThroughTheWordWrites) {
  // Executable ranges are permanent: each guard case runs in a fresh process.
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  // The reported address is the first word of the block, so the guard stops the operation before
  // any later word is written.
  EXPECT_DEATH(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        RecompMod::RegisterExecutableRange(0x80004000, 0x80006000, "code");
        memset_zero_32(0x80004020);
      },
      "FATAL unsupported executable write\n  address: 0x80004020\n");
}

TEST_F(SpecialMemory, DcbzBesideAGuardedRangeStillZeroes) {
  // Executable ranges are permanent: each guard case runs in a fresh process.
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  // The range's end is exclusive, so 0x80006000 is the first address outside it. The 7 written
  // beforehand makes the zero meaningful, and the child passes its result back as the exit code.
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        RecompMod::RegisterExecutableRange(0x80004000, 0x80006000, "code");
        Memory::Write32(0x80006000, 7);
        memset_zero_32(0x80006000);
        std::exit(Memory::Read32(0x80006000) == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
}  // namespace
