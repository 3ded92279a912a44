// The fixture maker's disc: its table matches the builder's image, the disc initialises and reads, and the
// process's disc follows [paths] dvd_root.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "dvd_disc_fixture.h"
#include "hle/dvd/dvd_reads.h"
#include "hle/dvd/dvd_replacements.h"
#include "memory/memory.h"
#include "support/death_test_style.h"

namespace {
class DemoDiscTest : public DvdDiscTest {
 protected:
  void SetUp() override {
    DvdDiscTest::SetUp();
    // The script fills the fixture's tree with a disc. Its standard output is dropped, while its
    // error output stays visible in the test log.
    const std::string command =
        std::string(BRACKENHOLD_SOURCE_DIR) + "/scripts/make-demo-disc " + tree.Root().string() + " >/dev/null";
    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-made
    // disc.
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
};

TEST_F(DemoDiscTest, TableIsTheBuildersImage) {
  std::ifstream file(tree.Root() / "sys/fst.bin", std::ios::binary);
  const std::vector<uint8_t> table((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Offsets are stored in four-byte words, hence the division: the file at byte 0x20000 has word
  // offset 0x8000.
  const auto image = DvdFstContract::BuildImage({{"", "/opening.txt", 55, 0x10000 / 4},
                                                 {"", "/Data/numbers.bin", 256, 0x20000 / 4},
                                                 {"", "/Scene/UI/Title.szs", 64, 0x30000 / 4},
                                                 {"", "/Scene/Common.szs", 32, 0x40000 / 4}});
  EXPECT_EQ(table, image.bytes);
}

TEST_F(DemoDiscTest, FilesKeepTheTableOffsetsAndRead) {
  Initialize();
  // The table spells the folder "Data"; the lookup ignores case.
  EXPECT_EQ(Record("/data/numbers.bin").wordOffset, 0x20000u / 4);
  EXPECT_EQ(Record("/Scene/UI/Title.szs").wordOffset, 0x30000u / 4);
  // boot.bin has no entry in the table, so its offset is assigned: a multiple of 32 bytes, past
  // the last table file at 0x40000. Widening to 64 bits first keeps the multiplication by 4 from
  // overflowing.
  EXPECT_EQ(uint64_t{Record("/sys/boot.bin").wordOffset} * 4 % 32, 0u);
  EXPECT_GT(uint64_t{Record("/sys/boot.bin").wordOffset} * 4, 0x40000u);
  constexpr uint32_t kFileInfo = 0x80500000;
  // The read finds its file by the word offset stored at 0x30 in the file info block.
  Memory::Write32(kFileInfo + 0x30, Record("/Data/numbers.bin").wordOffset);
  EXPECT_EQ(DvdReadPrio(disc, kFileInfo, 0x80600000, 256, 0), 256);
  // Byte i of numbers.bin is i, so a read from a wrong offset shows at once.
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(Memory::Read8(0x80600000 + i), i);
}
}  // namespace

namespace {
// The process's disc from Config.toml in a fresh user-data folder; each case runs in its own child process.
class ConfiguredDiscDeathTest : public ::testing::Test {
 protected:
  // This style starts the test program afresh for the child, so process-wide state from earlier
  // tests does not reach it.
  test_support::ScopedDeathTestStyle deathTestStyle_{"threadsafe"};

  void UseConfig(const std::string& text) {
    tree.Write("Config.toml", text);
    // The variable must be set before the first disc call in the child, which looks for
    // Config.toml in this folder.
    userData.emplace("TORVIK_USERDATA_DIR", tree.Root().string());
  }

  DiscTreeFixture tree;
  // The process's own user-data folder comes back afterwards, so later tests never fall back to $HOME.
  std::optional<test_support::ScopedEnvironment> userData;
};

TEST_F(ConfiguredDiscDeathTest, UnsetRootEndsTheRun) {
  UseConfig("[paths]\n");
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        DVDResolveHostPathForTest("/opening.txt");
      },
      testing::ExitedWithCode(1), "\\[dvd\\] ERROR: No DVD root is configured\n");
}

TEST_F(ConfiguredDiscDeathTest, RelativeRootIsResolvedAgainstTheConfigFolder) {
  // The disc goes one level below the folder that holds Config.toml, so the relative name "disc"
  // can be resolved against that folder.
  const std::string command =
      std::string(BRACKENHOLD_SOURCE_DIR) + "/scripts/make-demo-disc " + (tree.Root() / "disc").string() + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  UseConfig("[paths]\ndvd_root = \"disc\"\n");
  // The child reports on stderr because that is the stream EXPECT_EXIT matches. The pattern
  // demands an absolute path with the spelling on disk, numbers.bin, although NUMBERS.bin was
  // asked for, and null for a folder.
  EXPECT_EXIT(
      {
        Memory::Init(Memory::Config::WiiDefaults());
        SeedDvdFstReservation(Memory::Config::WiiDefaults());
        const char* found = DVDResolveHostPathForTest("/data/NUMBERS.bin");
        const std::string host = found != nullptr ? found : "(null)";  // valid until the next call
        const bool directoryIsNull = DVDResolveHostPathForTest("/Data") == nullptr;
        std::fprintf(stderr, "resolved=%s directory-null=%d\n", host.c_str(), directoryIsNull);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "resolved=/[^\n]*/disc/files/Data/numbers.bin directory-null=1\n");
}
}  // namespace
