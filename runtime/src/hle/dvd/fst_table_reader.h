// Reads the disc's own file table "sys/fst.bin": the disc position of every file it lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct FstFileEntry {
  uint32_t byteOffset;  // the table's word offset x 4
  uint64_t end;         // byteOffset + size, without wrapping
  uint32_t size;
  std::string path;  // "/" + the path in the table, letter case as stored
};

struct FstTableRead {
  std::vector<FstFileEntry> files;  // sorted by byte offset
  // Why the table was refused or cut short; empty for a sound table.
  std::optional<std::string> problem;
};

inline constexpr uint32_t kMaxFstTableEntries = 65536;
// Longer paths are no disc's: parsing stops there, which bounds what a hostile table can allocate.
inline constexpr size_t kMaxFstTablePathLength = 4096;

// Never throws on malformed bytes; a refused table yields no files.
FstTableRead ParseFstTable(std::span<const uint8_t> bytes);
// Reads and parses the file; a missing or unreadable file yields no files and a problem.
FstTableRead LoadFstTable(const std::filesystem::path& file);
