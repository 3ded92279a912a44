// Bounded guest texts, vector tables and checked writes.
#include "hle/ios/ios_guest_io.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "hle/ios/ios_fixture.h"

namespace {
using namespace ios_test;
using IosGuestIo = IosTest;

// Checks the helpers through which devices reach guest memory: bounded text reads, vector table
// decoding and all-or-nothing writes. Each is tried at its limit, at address 0 and at the end of
// MEM1, where it must stop or refuse.
TEST_F(IosGuestIo, TextsStopAtTheirBoundAtANulOrAtUnmappedMemory) {
  PutText(kIn, std::string(1500, 'p'));
  EXPECT_EQ(ReadGuestCString(kIn, 1024).size(), 1024u);
  EXPECT_EQ(ReadGuestCString(kIn, 0), "");
  EXPECT_EQ(ReadGuestCString(0, 10), "");
  PutText(kIn, "abc");
  EXPECT_EQ(ReadGuestCString(kIn, 64), "abc");
  // The text fills the last two mapped bytes without a NUL, so the end of memory has to end it.
  Fill(kLastMem1Byte - 1, 2, 'z');
  EXPECT_EQ(ReadGuestCString(kLastMem1Byte - 1, 64), "zz");
}

TEST_F(IosGuestIo, VectorTablesDecodeInputsThenOutputs) {
  Vectors({{0x80001000, 4}, {0x80002000, 0}, {0x80003000, 20}});
  const auto table = ReadIosVectorTable(kTable, 1, 2);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 3u);
  EXPECT_EQ((*table)[2].address, 0x80003000u);
  EXPECT_EQ((*table)[2].length, 20u);
  EXPECT_FALSE(ReadIosVectorTable(0, 1, 0));
  // Eight mapped bytes remain, enough for one entry, but 1 + 1 asks for two.
  EXPECT_FALSE(ReadIosVectorTable(kLastMem1Byte - 7, 1, 1));
  EXPECT_FALSE(ReadIosVectorTable(kTable, 33, 0));
  // Zero counts are valid and give an empty table, not a refusal.
  EXPECT_TRUE(ReadIosVectorTable(kTable, 0, 0));
}

TEST_F(IosGuestIo, WritesHappenOnlyWhenTheWholeRangeFits) {
  const std::array<uint8_t, 4> bytes = {1, 2, 3, 4};
  Fill(kOut, 4, 0xEE);
  // The capacity of 3 is below the 4 bytes to write, so not even the first three may be stored.
  EXPECT_FALSE(WriteGuestBytes(kOut, 3, bytes.data(), 4));
  EXPECT_FALSE(WriteGuestBytes(0, 4, bytes.data(), 4));
  EXPECT_FALSE(WriteGuestBytes(kLastMem1Byte - 1, 4, bytes.data(), 4));
  EXPECT_EQ(Read(kOut, 4), std::vector<uint8_t>(4, 0xEE));
  EXPECT_TRUE(WriteGuestBytes(kOut, 4, bytes.data(), 4));
  EXPECT_EQ(Read(kOut, 4), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
}  // namespace
