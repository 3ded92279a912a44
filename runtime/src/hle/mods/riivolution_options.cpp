// The game check, option choices, patch generation with macros, and external-path arithmetic.
#include "hle/mods/riivolution_options.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace RiivolutionContract {
namespace {
using MacroTable = std::vector<std::pair<std::string, std::string>>;

std::string Substitute(std::string_view text, const MacroTable& macros) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    bool replaced = false;
    for (const auto& [name, value] : macros) {
      if (text.substr(at).starts_with(name)) {
        out += value;
        at += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[at++];
  }
  return out;
}

Patch SubstitutedCopy(const Patch& patch, const MacroTable& macros) {
  Patch copy = patch;
  auto apply = [&macros](std::string& text) { text = Substitute(text, macros); };
  apply(copy.root);
  for (File& file : copy.files) {
    apply(file.disc);
    apply(file.external);
  }
  for (Folder& folder : copy.folders) {
    apply(folder.disc);
    apply(folder.external);
  }
  for (Savegame& savegame : copy.savegames) apply(savegame.external);
  for (MemoryPatch& memory : copy.memory) apply(memory.valuefile);
  return copy;
}

template <typename Visit>
void ForEachOption(Disc& disc, Visit visit) {
  for (Section& section : disc.sections) {
    for (Option& option : section.options) visit(section, option);
  }
}
}  // namespace

bool Disc::IsValidForGame(std::string_view gameId, std::optional<uint16_t> callerRevision,
                          std::optional<uint8_t> discNumber) const {
  if (gameId.size() != 6) return false;
  if (game && (game->size() > 6 || !gameId.starts_with(*game))) return false;
  if (developer && (developer->size() != 2 || gameId.substr(4, 2) != *developer)) return false;
  if (disc && *disc != (discNumber ? int32_t{*discNumber} : -1)) return false;
  if (revision && *revision != (callerRevision ? int32_t{*callerRevision} : -1)) return false;
  if (regions && !regions->empty()) {
    for (const std::string& region : *regions) {
      if (region.size() == 1 && region[0] == gameId[3]) return true;
    }
    return false;
  }
  return true;
}

std::vector<Patch> Disc::GeneratePatches(std::string_view gameId) const {
  if (gameId.size() < 3) throw std::out_of_range("game id shorter than 3 characters");
  const std::string gamePart(gameId.substr(0, 3));
  const std::string region(gameId.size() >= 4 ? gameId.substr(3, 1) : std::string_view());
  const std::string maker(gameId.size() >= 6 ? gameId.substr(4, 2) : std::string_view());
  std::vector<Patch> generated;
  for (const Section& section : sections) {
    for (const Option& option : section.options) {
      if (option.selected == 0 || option.selected > option.choices.size()) continue;
      for (const PatchReference& reference : option.choices[option.selected - 1].patches) {
        const Patch* patch = nullptr;
        for (const Patch& candidate : patches) {
          if (candidate.id == reference.id) {
            patch = &candidate;
            break;
          }
        }
        if (patch == nullptr) continue;
        MacroTable macros{{"{$__gameid}", gamePart}, {"{$__region}", region}, {"{$__maker}", maker}};
        for (const auto& [name, value] : reference.params) macros.emplace_back("{$" + name + "}", value);
        generated.push_back(SubstitutedCopy(*patch, macros));
      }
    }
  }
  return generated;
}

void ApplyConfigDefaults(Disc& disc, const Config& config) {
  for (const ConfigOption& configOption : config.options) {
    ForEachOption(disc, [&](const Section& section, Option& option) {
      const bool matches =
          option.id.empty() ? section.name + option.name == configOption.id : option.id == configOption.id;
      if (matches) option.selected = configOption.defaultChoice;
    });
  }
}

void ApplySelections(Disc& disc, const std::vector<OptionSelection>& selections) {
  for (const OptionSelection& selection : selections) {
    ForEachOption(disc, [&](const Section& section, Option& option) {
      if (!selection.section.empty() && section.name != selection.section) return;
      const bool matches = (!option.id.empty() && option.id == selection.option) || option.name == selection.option;
      if (matches && selection.choice <= option.choices.size()) option.selected = selection.choice;
    });
  }
}

std::optional<std::string> MakeAbsoluteFromRelative(std::string_view root, std::string_view base,
                                                    std::string_view relative) {
  if (relative.find('\\') != std::string_view::npos) return std::nullopt;
  std::string result(relative.starts_with('/') ? root : base);
  while (result.ends_with('/')) result.pop_back();
  const size_t startLength = result.size();
  size_t at = 0;
  while (at <= relative.size()) {
    const size_t slash = std::min(relative.find('/', at), relative.size());
    const std::string_view part = relative.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (result.size() == startLength) return std::nullopt;
      result.erase(result.rfind('/'));
      continue;
    }
    result += '/';
    result += part;
  }
  return result;
}
}  // namespace RiivolutionContract
