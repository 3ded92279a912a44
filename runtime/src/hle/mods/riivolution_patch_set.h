// One overlay root's patch documents turned into disc mappings and, at most once per run, a save redirect.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hle/mods/riivolution_options.h"
#include "hle/mods/riivolution_overlays.h"
#include "hle/mods/save_redirect.h"

namespace RuntimeRiivolution {
// Who is running and what mods asked for.
struct PatchSetInputs {
  std::string gameId;                  // 6 characters
  std::optional<uint8_t> discNumber;   // from the disc header, when readable
  std::optional<uint16_t> revision;
  std::string modXmlPath;              // UTF-8, relative to the root; empty when none is registered
  std::vector<RiivolutionContract::OptionSelection> selections;
};

// Nothing when the root has no patch documents (it is then a disc-shaped tree). `redirect` is set by the first
// document with a savegame entry while it is still empty.
std::optional<PatchSet> RiivoLoadPatchSet(const std::filesystem::path& root, const PatchSetInputs& inputs,
                                          std::optional<SaveRedirect>& redirect);
}  // namespace RuntimeRiivolution
