// The save redirect of the loaded patch sets: where the game's save folder lives instead of the NAND.
#pragma once

#include <filesystem>
#include <optional>

namespace RuntimeRiivolution {
struct SaveRedirect {
  std::filesystem::path directory;
  bool clone;  // copy a NAND file into the redirect folder on first use
};

// From the first overlay root whose active patches name a savegame; built together with Overlays().
const std::optional<SaveRedirect>& GetSaveRedirect();
}  // namespace RuntimeRiivolution
