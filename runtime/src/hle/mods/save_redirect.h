// The save redirect of the loaded patch sets: where the game's save folder lives instead of the NAND.
#pragma once

#include <filesystem>
#include <optional>

namespace RuntimeRiivolution {
struct SaveRedirect {
  std::filesystem::path directory;
  bool clone;  // copy a NAND file into the redirect folder on first use
};

// Built once on first use; empty when no patch set redirects saves.
const std::optional<SaveRedirect>& GetSaveRedirect();
}  // namespace RuntimeRiivolution
