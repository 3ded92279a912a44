/*
 * Checks that the FaceLib resource is taken out of an archive in the disc's contents folder and
 * written to a NAND path, and that a bad archive leaves no output. The archive is built byte by
 * byte here. A last test covers the length limit of NAND log messages.
 */
#include "hle/nand/face_lib_resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hle/nand/nand_log.h"
#include "hle/nand/nand_test_support.h"

namespace {
namespace fs = std::filesystem;

// root, folder "sub" and in it RFL_Res.dat holding "FACE".
std::string NestedArchive() {
  std::string a("\x55\xAA\x38\x2D\0\0\0\x20", 8);
  a.resize(0x20, '\0');
  const std::string names("\0sub\0RFL_Res.dat\0", 17);
  // Counted from the start of the archive: 32 header bytes, three nodes of 12 bytes and 17 name
  // bytes put FACE at 85.
  const uint32_t data = 0x20 + 36 + static_cast<uint32_t>(names.size());
  auto node = [&](uint32_t word0, uint32_t word1, uint32_t word2) {
    for (uint32_t w : {word0, word1, word2}) {
      for (int shift = 24; shift >= 0; shift -= 8) a.push_back(static_cast<char>(w >> shift));
    }
  };
  // Each node is three big-endian words. The first holds 1 in its top byte for a folder and the
  // name's offset below it: sub starts at 1, RFL_Res.dat at 5. The last is the end index for a
  // folder and the size for the file.
  node(0x01000000, 0, 3);
  node(0x01000001, 0, 3);
  node(0x00000005, data, 4);
  return a + names + "FACE";
}

TEST(FaceLibResource, ExtractsFromTheDiscArchive) {
  nand_test::ScratchFolder scratch;
  nand_test::WriteFile(scratch.path() / "disc/files/contents/RFLRes01.arc", NestedArchive());
  const fs::path target = scratch.path() / "nand/shared2/menu/FaceLib/RFL_Res.dat";
  EXPECT_TRUE(SeedFaceLibResourceFrom(scratch.path() / "disc", target));
  EXPECT_EQ(nand_test::ReadFile(target), "FACE");
  EXPECT_TRUE(IsFaceLibResourcePath("/shared2/menu/FaceLib/RFL_Res.dat"));
  EXPECT_FALSE(IsFaceLibResourcePath("shared2/menu/FaceLib/RFL_Res.dat"));
}

TEST(FaceLibResource, MissingArchiveOrEntry) {
  nand_test::ScratchFolder scratch;
  // One input is too short for a header; the other is long enough but holds the wrong bytes.
  for (const std::string& archive : {std::string("short"), std::string(64, 'x')}) {
    nand_test::WriteFile(scratch.path() / "disc/files/contents/RFLRes01.arc", archive);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SeedFaceLibResourceFrom(scratch.path() / "disc", scratch.path() / "out"));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("[nand] FaceLibSeed: Failed to locate RFL_Res.dat in RFLRes01.arc"));
  }
  EXPECT_FALSE(SeedFaceLibResourceFrom("", scratch.path() / "out"));
  EXPECT_FALSE(fs::exists(scratch.path() / "out"));
}

TEST(NandLog, LongMessagesAreCut) {
  testing::internal::CaptureStderr();
  LogNandWarning("Tag", "%s", std::string(600, 'm').c_str());
  // The limit applies to the message alone: 511 characters stay, and the prefix and newline come
  // on top.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[nand] Tag: " + std::string(511, 'm') + "\n");
}
}  // namespace
