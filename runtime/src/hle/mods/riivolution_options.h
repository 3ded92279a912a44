// Choosing a patch document's options, and the path arithmetic of its external paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hle/mods/riivolution_document.h"

namespace RiivolutionContract {
struct OptionSelection {
  std::string section;  // empty matches every section
  std::string option;   // option id or name
  uint32_t choice = 0;  // 0 turns the option off
};

// Each config option's default choice, for options matched by id or by section name + option name.
void ApplyConfigDefaults(Disc& disc, const Config& config);
// Each selection's choice, for options matched by id or name, when the choice is in range.
void ApplySelections(Disc& disc, const std::vector<OptionSelection>& selections);

// "/"-separated `relative` below `root` (leading '/') or `base`; nothing for a backslash or for a ".." that
// would climb above that start.
std::optional<std::string> MakeAbsoluteFromRelative(std::string_view root, std::string_view base,
                                                    std::string_view relative);
}  // namespace RiivolutionContract
