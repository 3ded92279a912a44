/*
 * Writes a disc header into guest memory and checks how ReadRunningGame turns it into a game id, a
 * disc number and a revision. Memory is set up before each test, since the header sits at
 * 0x80000000.
 */
#include "hle/mods/running_game_identity.h"

#include <gtest/gtest.h>

#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
class RunningGame : public testing::Test {
 protected:
  void SetUp() override { Memory::Init(Memory::Config::WiiDefaults()); }
};

TEST_F(RunningGame, DiscHeaderNamesGameMakerDiscAndRevision) {
  Memory::Write32(0x80000000, 0x53515645);  // "SQVE"
  // The disc byte counts from 1 while discNumber counts from 0, so 02 reads as 1 and 01 as 0.
  Memory::Write32(0x80000004, 0x30310202);  // "01", the second disc, revision 2
  RuntimeRiivolution::RunningGame game = RuntimeRiivolution::ReadRunningGame();
  EXPECT_EQ(game.gameId, "SQVE01");
  EXPECT_EQ(game.discNumber, 1);
  EXPECT_EQ(game.revision, 2);
  Memory::Write32(0x80000004, 0x30310100);  // as start-up seeds it: the first disc, revision 0
  game = RuntimeRiivolution::ReadRunningGame();
  EXPECT_EQ(game.discNumber, 0);
  EXPECT_EQ(game.revision, 0);
}

TEST_F(RunningGame, BytesThatAreNotAlphanumericGiveTheBuiltInCodes) {
  Memory::Write32(0x80000000, 0x5351562D);  // "SQV-"
  Memory::Write32(0x80000004, 0x30200000);  // "0 "
  EXPECT_EQ(RuntimeRiivolution::ReadRunningGame().gameId, "SQVP01");
  // The maker bytes are still bad, so the good game code is kept while the maker alone falls back
  // to 01.
  Memory::Write32(0x80000000, 0x41424344);
  EXPECT_EQ(RuntimeRiivolution::ReadRunningGame().gameId, "ABCD01");
}
}  // namespace
