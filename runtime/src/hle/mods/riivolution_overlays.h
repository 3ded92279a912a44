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
};

struct Overlay {
  std::filesystem::path root;
  std::optional<PatchSet> patchSet;  // absent for a disc-shaped overlay
};

// In the order of the configured roots; the first has the highest precedence. Built once.
// Stand-in until the mods subsystem exists: no overlay roots.
const std::vector<Overlay>& Overlays();
}  // namespace RuntimeRiivolution
