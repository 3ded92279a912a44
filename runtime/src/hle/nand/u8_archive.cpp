// Finding one file in a U8 archive.
#include "hle/nand/u8_archive.h"

#include <cstring>
#include <fstream>
#include <string>

namespace {
constexpr uint8_t kMagic[4] = {0x55, 0xAA, 0x38, 0x2D};
// A node is three big-endian words: a type byte with a 24-bit name offset, then the data offset,
// then the data size. For a folder the last word is instead the index of the first node after its
// contents.
constexpr uint64_t kNodeBytes = 12;
constexpr uint64_t kMinimumArchiveBytes = 32;
// Bounds the folder prefixes, so deep nesting cannot make the stack grow quadratically.
constexpr size_t kMaxFullNameBytes = 4096;

// The casts come before the shifts because a byte promotes to signed int, where shifting 0x80 or
// more by 24 would reach the sign bit.
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// An open folder: the path put before its children's names, and the node index at which it closes.
struct DirFrame {
  std::string prefix;
  uint64_t end;
};
}  // namespace

std::optional<std::span<const uint8_t>> FindU8File(std::span<const uint8_t> archive, std::string_view wanted) {
  const uint64_t size = archive.size();
  // The size test comes first, so the magic and the header word at offset 4 are read inside the
  // buffer.
  if (size < kMinimumArchiveBytes || std::memcmp(archive.data(), kMagic, sizeof(kMagic)) != 0) return std::nullopt;
  const uint64_t nodeTable = Be32(archive.data() + 4);
  if (nodeTable + kNodeBytes > size) return std::nullopt;
  const uint64_t nodeCount = Be32(archive.data() + nodeTable + 8);
  const uint64_t strings = nodeTable + kNodeBytes * nodeCount;
  // The names start right after the nodes: a table at 32 with 3 nodes puts them at 32 + 36 = 68. A
  // start inside the archive also proves that every node is inside it, so the loop reads nodes
  // without a further check.
  if (nodeCount < 2 || strings >= size) return std::nullopt;

  // Node 0 is the root; its frame has an empty prefix and ends at the node count, so it stays at
  // the bottom for the whole walk.
  std::vector<DirFrame> stack{{std::string(), nodeCount}};
  for (uint64_t i = 1; i < nodeCount; ++i) {
    while (!stack.empty() && i >= stack.back().end) stack.pop_back();
    if (stack.empty()) return std::nullopt;
    const uint8_t* node = archive.data() + nodeTable + kNodeBytes * i;
    const uint64_t nameOffset = strings + (Be32(node) & 0xFFFFFFu);
    if (nameOffset >= size) return std::nullopt;
    const auto* nameStart = reinterpret_cast<const char*>(archive.data() + nameOffset);
    const void* nul = std::memchr(nameStart, '\0', size - nameOffset);
    if (nul == nullptr) return std::nullopt;  // a name that runs off the end of the archive
    const std::string_view name(nameStart, static_cast<const char*>(nul) - nameStart);
    // Checked before the full name is built, so an overlong path costs no allocation.
    if (stack.back().prefix.size() + name.size() > kMaxFullNameBytes) return std::nullopt;
    std::string fullName = stack.back().prefix + std::string(name);
    if (node[0] != 0) {
      const uint64_t end = Be32(node + 8);
      stack.push_back({std::move(fullName) + "/", end});
      continue;
    }
    // With a file "a/b.bin", both "a/b.bin" and "b.bin" match; for a bare name that occurs in
    // several folders, the first in node order wins.
    if (fullName == wanted || name == wanted) {
      const uint64_t dataOffset = Be32(node + 4);
      const uint64_t dataSize = Be32(node + 8);
      if (dataOffset + dataSize > size) return std::nullopt;
      // A view into the caller's archive, valid only as long as that buffer is.
      return archive.subspan(dataOffset, dataSize);
    }
  }
  return std::nullopt;
}

bool ExtractFromU8(const std::filesystem::path& archivePath, std::string_view wanted, std::vector<uint8_t>& out) {
  std::ifstream in(archivePath, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // The stream was opened at its end, so the position is the size; a failed query gives -1 and
  // falls to the minimum test.
  const std::streamoff size = in.tellg();
  if (size < static_cast<std::streamoff>(kMinimumArchiveBytes)) return false;
  std::vector<uint8_t> archive(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(archive.data()), size)) return false;
  const std::optional<std::span<const uint8_t>> found = FindU8File(archive, wanted);
  if (!found) return false;
  // Copied because the view points into the local buffer, which ends with this call. On every
  // failure out keeps its old content.
  out.assign(found->begin(), found->end());
  return true;
}
