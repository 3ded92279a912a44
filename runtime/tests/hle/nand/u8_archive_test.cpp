/*
 * Tests finding a file inside a U8 archive, using archives built in memory. BuildU8 lays out the
 * bytes, and Found passes them to FindU8File and turns the answer into a string. One test looks
 * files up by bare name and by path; the other damages a good archive in one place at a time and
 * expects no result instead of a read outside the buffer.
 */
#include "hle/nand/u8_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// For a file the two numbers are its offset and size. For a folder the last one is the index just
// past its final entry, and BuildU8 stores 0 in place of the parent.
struct U8Node {
  uint8_t type;
  std::string name;
  uint32_t offsetOrParent;
  uint32_t sizeOrEnd;
};

// Numbers in the archive are big-endian, so the bytes are placed one by one whatever the host's
// order.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v >> 24);
  out[at + 1] = uint8_t(v >> 16);
  out[at + 2] = uint8_t(v >> 8);
  out[at + 3] = uint8_t(v);
}

// An archive: header, nodes from 0x20, names, then `data` at the end; file offsets are relative to `data`.
std::vector<uint8_t> BuildU8(const std::vector<U8Node>& nodes, const std::string& data) {
  std::string names;
  std::vector<uint32_t> nameOffsets;
  for (const U8Node& n : nodes) {
    // Offsets count from the start of the name block, and each name ends in a NUL: "", "a.bin" and
    // "sub" start at 0, 1 and 7.
    nameOffsets.push_back(static_cast<uint32_t>(names.size()));
    names += n.name + '\0';
  }
  const size_t nodeTable = 0x20;
  // A node takes 12 bytes. With the two names "" and "RFL_Res.dat" the data starts at 32 + 24 + 13
  // = 69.
  const size_t dataStart = nodeTable + 12 * nodes.size() + names.size();
  std::vector<uint8_t> out(dataStart + data.size(), 0);
  out[0] = 0x55, out[1] = 0xAA, out[2] = 0x38, out[3] = 0x2D;
  Put32(out, 4, nodeTable);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const size_t at = nodeTable + 12 * i;
    // The type fills the top byte and leaves 24 bits for the name offset.
    Put32(out, at, (uint32_t(nodes[i].type) << 24) | nameOffsets[i]);
    // The archive stores file offsets from its own start, so the start of the data is added here.
    Put32(out, at + 4, nodes[i].type == 0 ? static_cast<uint32_t>(dataStart) + nodes[i].offsetOrParent : 0);
    Put32(out, at + 8, nodes[i].sizeOrEnd);
  }
  std::copy(names.begin(), names.end(), out.begin() + nodeTable + 12 * nodes.size());
  std::copy(data.begin(), data.end(), out.begin() + dataStart);
  return out;
}

std::string Found(const std::vector<uint8_t>& archive, std::string_view name) {
  const auto found = FindU8File(archive, name);
  return found ? std::string(found->begin(), found->end()) : "<none>";
}

TEST(U8Archive, FindsAFileAtAnyDepth) {
  // Each folder ends at 5, the node count, because the nested folders all reach to the last node.
  // The wanted file is the 4 bytes after "aaa".
  const auto archive = BuildU8({{1, "", 0, 5}, {0, "a.bin", 0, 3}, {1, "sub", 0, 5}, {1, "deeper", 0, 5},
                                {0, "RFL_Res.dat", 3, 4}},
                               "aaaRFL!");
  EXPECT_EQ(Found(archive, "RFL_Res.dat"), "RFL!");
  EXPECT_EQ(Found(archive, "sub/deeper/RFL_Res.dat"), "RFL!");
  EXPECT_EQ(Found(archive, "a.bin"), "aaa");
  EXPECT_EQ(Found(archive, "sub"), "<none>") << "folders are not files";
}

TEST(U8Archive, RejectsMalformedArchives) {
  const auto good = BuildU8({{1, "", 0, 2}, {0, "RFL_Res.dat", 0, 4}}, "data");
  ASSERT_EQ(Found(good, "RFL_Res.dat"), "data");

  // One byte less than the 0x20 of the header.
  auto shortArchive = std::vector<uint8_t>(good.begin(), good.begin() + 31);
  EXPECT_EQ(Found(shortArchive, "RFL_Res.dat"), "<none>");

  auto badMagic = good;
  badMagic[0] = 0;
  EXPECT_EQ(Found(badMagic, "RFL_Res.dat"), "<none>");

  auto hugeNodeTable = good;
  Put32(hugeNodeTable, 4, 0xFFFFFFF8u);  // 32-bit sums would wrap here
  EXPECT_EQ(Found(hugeNodeTable, "RFL_Res.dat"), "<none>");

  auto hugeCount = good;
  // The root's end index is also the number of nodes in the table.
  Put32(hugeCount, 0x20 + 8, 0x20000000u);  // 12 * count wraps in 32 bits
  EXPECT_EQ(Found(hugeCount, "RFL_Res.dat"), "<none>");

  auto dataPastEnd = good;
  Put32(dataPastEnd, 0x20 + 12 + 4, 0xFFFFFFF0u);  // offset + size wraps in 32 bits
  EXPECT_EQ(Found(dataPastEnd, "RFL_Res.dat"), "<none>");

  auto unterminated = good;
  unterminated.resize(0x20 + 24 + 1 + 11);  // ends inside the name "RFL_Res.dat", before its NUL
  EXPECT_EQ(Found(unterminated, "RFL_Res.dat"), "<none>");

  EXPECT_EQ(Found(BuildU8({{1, "", 0, 1}}, ""), "RFL_Res.dat"), "<none>") << "fewer than two nodes";
}
}  // namespace
