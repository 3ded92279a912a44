// The disc file index: every host file the game may read, under the disc path at which it sees it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hle/mods/riivolution_overlays.h"

struct DVDFileEntry {
  std::filesystem::path hostPath;  // empty for a directory record
  std::string discPath;            // canonical, letter case as registered
  uint32_t size;
  uint32_t wordOffset;  // position on the synthetic disc in 4-byte words; 0: not placed
  bool directory;
};

// Records in registration order (a record's index is its position) and the lookup key of each disc path
// mapped to its latest registration. Guest thread only; no lock.
struct DiscFileIndex {
  std::vector<DVDFileEntry> fileEntries;
  std::map<std::string, int32_t> pathToEntry;

  // The record the key of `discPath` names, or null when absent or out of range.
  const DVDFileEntry* Find(std::string_view discPath) const;
};

void RegisterFileEntry(DiscFileIndex& index, std::string discPath, std::filesystem::path hostPath, uint32_t size);
bool DvdEntryExists(const DiscFileIndex& index, std::string_view discPath);
// Registers the regular files under `root` below the disc path `prefix`; with `create` false only paths that are
// already indexed. Files that resolve outside `root` (links, "..") and files of 4 GiB or more are not served.
// Listing failures are warnings; a missing root registers nothing.
void ScanDirectory(DiscFileIndex& index, const std::filesystem::path& root, std::string_view prefix, bool recursive,
                   bool create);
// Replaces every indexed disc file whose name matches (case-insensitively) a file in the mapping's folder.
void ApplyFolderByNameMapping(DiscFileIndex& index, const RuntimeRiivolution::Mapping& mapping);
// The disc tree ("files" and "sys") and then the overlay roots, last to first, so the first root wins.
// A mapping whose host path resolves outside its overlay root is not served.
void BuildDiscIndex(DiscFileIndex& index, const std::filesystem::path& dvdRoot,
                    const std::vector<RuntimeRiivolution::Overlay>& overlays, int32_t productProfileId);
