// Overlay roots and their disc mappings, as the disc index reads them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace RuntimeRiivolution {
namespace MappingKind {
inline constexpr int32_t kFile = 0;
inline constexpr int32_t kFolder = 1;        // a host folder mapped onto a disc folder
inline constexpr int32_t kFolderByName = 2;  // a host folder whose files replace disc files of the same name
}  // namespace MappingKind

struct Mapping {
  int32_t kind;
  std::string discPath;
  std::filesystem::path hostPath;
  bool recursive;
  bool create;
};

struct PatchSet {
  std::vector<Mapping> mappings;  // in generation order
  uint32_t skippedMappings = 0;   // entries whose path was empty, did not resolve or names nothing of its kind
};

struct Overlay {
  std::filesystem::path root;
  std::optional<PatchSet> patchSet;  // absent for a disc-shaped overlay
};

// Config.toml's roots, then the mod-pack's Gildercrest root, then the mods' roots; the first has the highest
// precedence. Built once, on the first call of this or GetSaveRedirect.
const std::vector<Overlay>& Overlays();
}  // namespace RuntimeRiivolution
