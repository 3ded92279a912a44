// What mods add to the overlay roots: roots of their own, a patch document path and option choices.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace RecompMod {
struct RiivolutionOptionSelection {
  std::string section;  // empty matches every section
  std::string option;   // option id or name
  uint32_t choice;      // 0 turns the option off
};

// Relative paths are taken from the executable's folder (else the current one); equal paths are kept once.
void RegisterDvdOverlayRoot(std::string utf8Path);
// Null or empty is ignored; the last registration wins.
void RegisterRiivolutionXml(const char* utf8Path);
// A null section matches every section; a null or empty option is ignored; a repeated section and option
// replaces the earlier choice.
void RegisterRiivolutionOption(const char* section, const char* option, uint32_t choice);

// Read without the lock by the overlay-root loader, after mods have registered.
const std::vector<std::filesystem::path>& DvdOverlayRoots();
const std::string& RiivolutionXml();
const std::vector<RiivolutionOptionSelection>& RiivolutionOptionSelections();
}  // namespace RecompMod
