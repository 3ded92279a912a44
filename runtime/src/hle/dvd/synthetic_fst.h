// The synthetic FST: canonical disc paths and the console's file-table image built over registered host files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace DvdFstContract {
// One host file offered for the disc.
struct RegisteredFile {
  std::filesystem::path hostPath;
  std::string discPath;  // canonicalised by BuildImage
  uint32_t size;
  uint32_t wordOffset;  // disc byte offset / 4, chosen by the caller
};

// One entry of the finished table; its position in Image::entries is its entry number.
struct IndexedEntry {
  std::filesystem::path hostPath;  // empty for a directory
  std::string discPath;            // canonical, in the published letter case
  uint32_t size;                   // 0 for a directory
  uint32_t wordOffset;             // 0 for a directory
  uint32_t parent;                 // entry number of the containing directory
  uint32_t next;                   // directory: first entry after its subtree; file: own number + 1
  bool directory;
};

struct Image {
  std::vector<IndexedEntry> entries;     // entry 0 is the root
  std::map<std::string, int32_t> index;  // lookup key -> entry number, "/" included
  std::vector<uint8_t> bytes;            // the image exactly as the guest reads it
};

inline constexpr size_t kEntryBytes = 12;
// 12 x count must fit 32 bits.
inline constexpr uint64_t kMaxEntryCount = 357'913'941;
// Name offsets are 24 bits wide.
inline constexpr uint32_t kMaxNameOffset = 0xFFFFFF;

// "/"-first, "/"-separated, no empty, "." or ".." component, no trailing "/"; ".." never climbs above the root.
// Accepts relative or absolute text with "/" or "\" separators. Never fails.
std::string CanonicalizePath(std::string_view path);
// The key every disc path is stored and looked up by: its canonical form with A-Z lower-cased.
std::string LookupKey(std::string_view path);
// A-Z lower-cased byte by byte; bytes from 0x80 stay as they are.
std::string LowerAscii(std::string_view text);

// Throws std::runtime_error with the builder's message; the input is not changed.
Image BuildImage(const std::vector<RegisteredFile>& files);

namespace Detail {
struct TreeNode {
  std::string name;                                           // component in the published letter case
  std::map<std::string, std::unique_ptr<TreeNode>> children;  // keyed by the lower-cased name
  const RegisteredFile* file = nullptr;                       // the winning input file, not copied
};

// Components of a canonical path in order; "/" gives none.
std::vector<std::string> Components(const std::string& canonicalPath);
// Appends the subtree's entries, index keys and names; returns the entry count after the subtree.
uint32_t EmitTree(const TreeNode& node, uint32_t parent, const std::string& nodePath, Image& image,
                  std::vector<std::string>& names);
// Throws "DVD FST contains too many entries" above kMaxEntryCount.
void CheckEntryCount(uint64_t count);
}  // namespace Detail
}  // namespace DvdFstContract
