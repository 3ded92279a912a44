// DVD initialisation: guest state, the disc ID, placement, publication, the dump and the FST failures.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "dvd_disc_fixture.h"
#include "hle/dvd/dvd_root.h"
#include "hle/dvd/fst_publication.h"
#include "hle/dvd/synthetic_disc_layout.h"
#include "memory/memory.h"
#include "support/death_test_style.h"

namespace {
// Checks what InitializeDvd leaves in guest memory and in the disc record, and exercises the steps
// beneath it directly: placing files on the synthetic disc, building extents, publishing the image
// and checking the root. The fixture tests write a small tree and a table, run Initialize once,
// then compare the log, the index and guest memory. Files, table and environment variable have to
// be in place before that call, since a second run on the same disc does nothing. Fatal paths run
// in a child process, where the exit code and standard error are matched. The constant is the base
// at which the table is expected.
constexpr uint32_t kReservation = 0x90000000 + 0x08000000 - 0x240000;

// Reads byte by byte, so the result is in guest order and can be compared directly with an image
// or a dump file.
std::vector<uint8_t> GuestBytes(uint32_t guestAddr, uint32_t byteCount) {
  std::vector<uint8_t> bytes(byteCount);
  for (uint32_t i = 0; i < byteCount; ++i) bytes[i] = Memory::Read8(guestAddr + i);
  return bytes;
}

TEST(DvdFstReservation, EndsBelowTheTopOfMem2) {
  SeedDvdFstReservation(Memory::Config::WiiDefaults());
  // 0x90000000 + 0x08000000 is the top of MEM2, 0x98000000. Taking off 0x240000 gives 0x97DC0000,
  // and the 0x200000 bytes reserved there end at 0x97FC0000, which leaves 0x40000 bytes free above
  // them.
  EXPECT_EQ(g_dvdFstReservedBase, 0x97DC0000u);
  EXPECT_EQ(g_dvdFstReservedSize, 0x200000u);
  // Without a MEM2 region there is nowhere to reserve, and the values of the earlier call must be
  // reset to zero rather than kept. The fixture's SetUp seeds them again for the tests that need
  // the block.
  SeedDvdFstReservation(Memory::Config{{{"MEM1", 0x80000000, 0x01800000}}});
  EXPECT_EQ(g_dvdFstReservedBase, 0u);
  EXPECT_EQ(g_dvdFstReservedSize, 0u);
}

class DvdInitTest : public DvdDiscTest {};

TEST_F(DvdInitTest, PublishesTheFstWithTheLowMemoryWords) {
  tree.Write("files/a.bin", std::string(100, 'a'));
  tree.Write("files/Dir/b.txt", "bbb");
  // The table holds word offsets, hence the division by 4: byte 0x1000 becomes word 0x400. The
  // host path stays empty because only the disc path, size and offset go into the file.
  WriteDiscTable({{"", "/a.bin", 100, 0x1000 / 4}, {"", "/Dir/b.txt", 3, 0x2000 / 4}});
  const std::string log = Initialize();

  EXPECT_EQ(Record("/a.bin").wordOffset, 0x400u);
  EXPECT_EQ(Record("/dir/b.txt").wordOffset, 0x800u);
  // sys/fst.bin is not in the table: it follows the highest listed end on a 32-byte boundary.
  EXPECT_EQ(uint64_t{Record("/sys/fst.bin").wordOffset} * 4, 0x2020u);
  // Lookups ignore case: the record written as /Dir/b.txt is found above as /dir/b.txt.
  EXPECT_TRUE(Record("/Dir").directory);
  EXPECT_EQ(Record("/").discPath, "/");

  EXPECT_EQ(Memory::Read32(kFstAddressWord), kReservation);
  const uint32_t length = Memory::Read32(kFstLengthWord);
  std::vector<DvdFstContract::RegisteredFile> published;
  for (const DVDFileEntry& record : disc.index.fileEntries) {
    // Directories are left out because BuildImage takes files only. Feeding it the indexed files
    // must give the published bytes exactly, so a change to index order, sizes or offsets that is
    // not published too shows up here.
    if (!record.directory) published.push_back({record.hostPath, record.discPath, record.size, record.wordOffset});
  }
  EXPECT_EQ(GuestBytes(kReservation, length), DvdFstContract::BuildImage(published).bytes);
  // The six entries are three files (a.bin, b.txt, fst.bin) and three directories (the root, Dir,
  // sys).
  EXPECT_NE(log.find(fmt::format("[dvd] published 6 FST entries ({} bytes) at 0x97dc0000 inside the boot-time MEM2 "
                                 "reservation\n",
                                 length)),
            std::string::npos)
      << log;
  // Directories have no extent, so the three files make three. The end is exclusive: 0x1000 + 100
  // bytes = 0x1064.
  ASSERT_EQ(disc.publishedExtents.size(), 3u);
  EXPECT_EQ(disc.publishedExtents[0].start, 0x1000u);
  EXPECT_EQ(disc.publishedExtents[0].end, 0x1064u);
}

TEST_F(DvdInitTest, StoresTheGuestDvdStateAndRunsOnce) {
  tree.Write("sys/fst.bin", "");
  Initialize();
  EXPECT_EQ(Memory::Read8(0x806F4C04), 1u);
  EXPECT_EQ(Memory::Read8(0x806F4B7C), 1u);
  // The records are 32 bytes apart and this is the one with index 3, which its second word
  // repeats.
  EXPECT_EQ(Memory::Read32(0x8076952C + 32 * 3), 0xFEEBDAEDu);
  EXPECT_EQ(Memory::Read32(0x8076952C + 4 + 32 * 3), 3u);
  // The word holds its own address.
  EXPECT_EQ(Memory::Read32(0x80769278), 0x80769278u);
  EXPECT_EQ(Memory::Read32(0x8038667C), 1u);
  EXPECT_EQ(Memory::Read32(0x80000000), kBuiltInGameCode);
  EXPECT_EQ(Memory::Read16(0x80000004), 0x3031u);
  EXPECT_EQ(Memory::Read8(0x80000006), 1u);
  EXPECT_TRUE(disc.initialized);

  // Overwrites two values that the first run stored. If the second run did any work, it would
  // restore them or log something.
  Memory::Write32(kFstAddressWord, 0x12345678);
  Memory::Write8(0x806F4C04, 0);
  EXPECT_EQ(Initialize(), "");
  EXPECT_EQ(Memory::Read32(kFstAddressWord), 0x12345678u);
  EXPECT_EQ(Memory::Read8(0x806F4C04), 0u);
}

TEST_F(DvdInitTest, KeepsAValidGameCode) {
  // Each pair is the stored word and the code expected back. One character that is not a letter or
  // digit, here the trailing space 0x20, is enough to fall back to the built-in code, as is a zero
  // word.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x5758595A, 0x5758595A},  // "WXYZ"
      {0x52303141, 0x52303141},  // "R01A"
      {0, kBuiltInGameCode},
      {0x57585920, kBuiltInGameCode},  // a space
  };
  for (const auto& [stored, expected] : cases) {
    Memory::Write32(0x80000000, stored);
    EXPECT_EQ(CurrentDiscGameCode(), expected) << std::hex << stored;
  }
}

// Eleven bytes are one short of a 12-byte FST entry, so the table lists nothing and both files are
// appended. Starting them at byte 0 would give the first one word offset 0.
TEST_F(DvdInitTest, FirstAppendedFileIsNeverAtWordOffsetZero) {
  tree.Write("files/first.bin", "1");
  tree.Write("sys/fst.bin", std::string(11, '\0'));
  const std::string log = Initialize();
  EXPECT_NE(log.find("the table has 11 bytes, fewer than one entry"), std::string::npos) << log;
  for (const DVDFileEntry& record : disc.index.fileEntries) {
    if (!record.directory) {
      EXPECT_NE(record.wordOffset, 0u) << record.discPath;
    }
  }
  EXPECT_EQ(disc.publishedExtents.size(), 2u);
}

TEST_F(DvdInitTest, DumpEqualsGuestMemory) {
  tree.Write("files/a.bin", "abc");
  WriteDiscTable({{"", "/a.bin", 3, 0x100}});
  const std::filesystem::path dump = tree.Root() / "fst-dump.bin";
  // The variable is read during Initialize, so it is set just before and removed straight after;
  // left in place it would make later tests in this process dump as well.
  setenv("QZR_DUMP_FST", dump.c_str(), 1);
  const std::string log = Initialize();
  unsetenv("QZR_DUMP_FST");
  std::ifstream file(dump, std::ios::binary);
  const std::vector<uint8_t> dumped((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(dumped, GuestBytes(Memory::Read32(kFstAddressWord), Memory::Read32(kFstLengthWord)));
  EXPECT_NE(log.find("[dvd] dumped published FST to " + dump.string() + "\n"), std::string::npos);
}

TEST_F(DvdInitTest, UnwritableDumpIsSkippedSilently) {
  tree.Write("sys/fst.bin", "");
  // The folder "absent" does not exist, so the file cannot be opened. Initialisation still
  // completes and must not claim a dump.
  setenv("QZR_DUMP_FST", (tree.Root() / "absent/dump.bin").c_str(), 1);
  const std::string log = Initialize();
  unsetenv("QZR_DUMP_FST");
  EXPECT_EQ(log.find("dumped"), std::string::npos);
}

// A full device takes the bytes into the stream's buffer and refuses them when the file is closed.
TEST_F(DvdInitTest, ADumpCutShortSaysSoInsteadOfDumped) {
  tree.Write("files/a.bin", "abc");
  WriteDiscTable({{"", "/a.bin", 3, 0x100}});
  setenv("QZR_DUMP_FST", "/dev/full", 1);
  const std::string log = Initialize();
  unsetenv("QZR_DUMP_FST");
  EXPECT_NE(log.find("[dvd] WARNING: could not write the whole published FST to /dev/full\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("dumped"), std::string::npos);
}

TEST_F(DvdInitTest, OverlayReplacementKeepsTheDiscOffset) {
  tree.Write("files/a.bin", "small");
  tree.Write("files/b.bin", "b");
  tree.Write("mod/a.bin", std::string(300, 'm'));
  WriteDiscTable({{"", "/a.bin", 5, 0x40}});
  Initialize({{tree.Root() / "mod", std::nullopt}});
  EXPECT_EQ(Record("/a.bin").wordOffset, 0x40u);
  EXPECT_EQ(Record("/a.bin").size, 300u);
  // Word 0x40 is byte 0x100. The replacement's 300 bytes end at 556, rounded up to 576 (0x240).
  // With the listed size of 5, an appended file could start at 0x120, inside the replacement. The
  // check is a lower bound because sys/fst.bin is appended too and may come first.
  const uint64_t afterReplacement = (0x100 + 300 + 31) / 32 * 32;
  EXPECT_GE(uint64_t{Record("/b.bin").wordOffset} * 4, afterReplacement);
}

TEST(DvdPlacement, AppendsOnBoundariesAndRefusesBeyondWordOffsets) {
  DiscFileIndex index;
  RegisterFileEntry(index, "/pinned.bin", "/h/p", 10);
  RegisterFileEntry(index, "/empty.bin", "/h/e", 0);
  RegisterFileEntry(index, "/next.bin", "/h/n", 1);
  // The pinned file matches despite the different case and keeps 0x200. /gone.bin is not in the
  // index, yet its end at 0x500 still sets where appending starts. The empty file takes 0x500 and
  // counts as one byte, so the next one goes to 0x520 instead of sharing its offset.
  const std::vector<FstFileEntry> table = {{0x200, 0x20A, 10, "/Pinned.bin"}, {0x400, 0x500, 0x100, "/gone.bin"}};
  ASSERT_FALSE(PlaceSyntheticDisc(index, table));
  EXPECT_EQ(index.fileEntries[0].wordOffset, 0x200u / 4);
  EXPECT_EQ(index.fileEntries[1].wordOffset, 0x500u / 4);
  EXPECT_EQ(index.fileEntries[2].wordOffset, 0x520u / 4);

  DiscFileIndex huge;
  // A 32-bit word offset reaches just under 16 GiB. Each file fills almost 4 GiB and is rounded up
  // to the next boundary, so the fifth would have to start at 0x400000000 or later, where the word
  // offset no longer fits.
  for (int i = 0; i < 5; ++i) RegisterFileEntry(huge, fmt::format("/big{}.bin", i), "/h/big", 0xFFFFFFF0u);
  EXPECT_EQ(PlaceSyntheticDisc(huge, {}), "synthetic disc extents exceed the 32-bit FST word offset range");
}

// With a zero-length extent no disc byte would lead back to the file, and a read through its
// handle could not name it.
TEST(DvdPlacement, EmptyFileExtentCoversOneByte) {
  DiscFileIndex index;
  RegisterFileEntry(index, "/empty.bin", "/h/e", 0);
  ASSERT_FALSE(PlaceSyntheticDisc(index, {}));
  const auto extents = BuildPublishedExtents(index);
  ASSERT_EQ(extents.size(), 1u);
  EXPECT_EQ(extents[0].end - extents[0].start, 1u);
}

TEST_F(DvdInitTest, ImageLargerThanTheBlockIsRefused) {
  const std::vector<uint8_t> image(65, 0);
  EXPECT_EQ(PublishFstImage(image, 4, kReservation, 64),
            "The 65-byte runtime FST does not fit the 64-byte guest reservation at 0x97dc0000.");
  EXPECT_EQ(PublishFstImage(image, 4, 0, 0),
            "The 65-byte runtime FST does not fit the 0-byte guest reservation at 0x0.");
  // Here the size would fit; the block is refused because its address lies outside guest memory,
  // with the same message.
  EXPECT_EQ(PublishFstImage(image, 4, 0xA0000000, 0x200000),
            "The 65-byte runtime FST does not fit the 2097152-byte guest reservation at 0xa0000000.");
  testing::internal::CaptureStderr();
  // An image that fills the block to the last byte is accepted. An empty result means success, and
  // the capture only keeps the log line out of the test output.
  EXPECT_FALSE(PublishFstImage(image, 4, kReservation, 65));
  testing::internal::GetCapturedStderr();
}

TEST_F(DvdInitTest, FstFailureEndsTheRun) {
  // In this style GoogleTest starts the test binary again for the child, which repeats the set-up
  // and the writes below in a folder of its own.
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  tree.Write("files/a", "x");
  tree.Write("files/A/b", "y");  // only distinct on a case-sensitive host
  tree.Write("sys/fst.bin", "");
  const auto root = [this]() -> const std::filesystem::path& { return tree.Root(); };
  EXPECT_EXIT(InitializeDvd(disc, root, {}), testing::ExitedWithCode(1),
              "\\[dvd\\] ERROR: cannot publish the runtime FST: DVD FST path is both a file and a directory: /a\n"
              "(.|\n)*DVD file table is unavailable");
}

using DvdRootDeathTest = DvdDiscTest;

// The child is a fresh process: it has the fixture's own lines before the stop's, and a folder of its own.
TEST_F(DvdRootDeathTest, UnsetRoot) {
  // With an empty path the reason is followed directly by the "Set" hint; the next test expects a
  // "Path:" line in that place.
  EXPECT_EXIT(FailDvdRoot("No DVD root is configured", {}), testing::ExitedWithCode(1),
              "(^|\n)\\[dvd\\] ERROR: No DVD root is configured\n\\[dvd\\] Set \\[paths\\] dvd_root in Config.toml"
              "[^\n]*\n(.|\n)*DVD data is unavailable\\.\n\nNo DVD root is configured\n\nSet ");
}

TEST_F(DvdRootDeathTest, RootWithoutTheTableNamesThePath) {
  EXPECT_STREQ(CheckDvdRoot(tree.Root()), "Configured DVD root is not an extracted DATA directory");
  // A fixed path is used because the pattern is built in the parent, while the child has a
  // different temporary folder whose name would not match.
  const std::filesystem::path root = "/srv/discs/cobbleknot";
  EXPECT_EXIT(FailDvdRoot(CheckDvdRoot(root), root), testing::ExitedWithCode(1),
              "ERROR: Configured DVD root is not an extracted DATA directory: " + root.string() +
                  "\n(.|\n)*\n\nPath: " + root.string());
}

TEST_F(DvdRootDeathTest, RootChecks) {
  EXPECT_STREQ(CheckDvdRoot(""), "No DVD root is configured");
  EXPECT_STREQ(CheckDvdRoot(tree.Root() / "absent"), "Configured DVD root is not an extracted DATA directory");
  // A directory named fst.bin does not count as the table. An empty regular file does, because the
  // check does not look at the contents.
  tree.Folder("sys/fst.bin");
  EXPECT_STREQ(CheckDvdRoot(tree.Root()), "Configured DVD root is not an extracted DATA directory");
  std::filesystem::remove(tree.Root() / "sys/fst.bin");
  tree.Write("sys/fst.bin", "");
  EXPECT_EQ(CheckDvdRoot(tree.Root()), nullptr);
}
}  // namespace
