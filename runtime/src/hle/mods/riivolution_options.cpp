// The game check, option choices, patch generation with macros, and external-path arithmetic.
#include "hle/mods/riivolution_options.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace RiivolutionContract {
namespace {
constexpr std::string_view kMacroOpen = "{$";
// The built-in macro names without "{$" and "}", and their values.
using Builtins = std::array<std::pair<std::string_view, std::string_view>, 3>;

// Charges bytes of work; past the limit the document is refused.
void Spend(GenerationWork& work, size_t bytes) {
  work.used += bytes;
  if (work.used > work.limit) {
    throw GenerationTooLarge("patch generation needs more than " + std::to_string(work.limit) + " bytes of work");
  }
}

// Fills in the macros of one patch reference: {$__gameid}, {$__region}, {$__maker}, then the reference's
// parameters as {$name}. One pass over the text: at each "{$" the names ending at the following '}'s are looked
// up from the shortest, which is the first that the macro table, built-ins first and then the names in ascending
// byte order, would match there.
class MacroExpander {
 public:
  MacroExpander(const Builtins& builtins, const PatchParams& params, GenerationWork& work)
      : builtins_(builtins),
        params_(params),
        work_(work),
        longestName_(std::max(params.LongestName(), kLongestBuiltin)) {}

  void Apply(std::string& text) const {
    Spend(work_, text.size());
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
      const size_t open = text.find(kMacroOpen, at);
      if (open == std::string::npos) {
        out.append(text, at, std::string::npos);
        break;
      }
      out.append(text, at, open - at);
      const size_t nameStart = open + kMacroOpen.size();
      size_t close = 0;
      if (const std::optional<std::string_view> value = Lookup(text, nameStart, close)) {
        Spend(work_, value->size());
        out += *value;
        at = close + 1;
      } else {
        out += text[open];
        at = open + 1;
      }
    }
    text = std::move(out);
  }

 private:
  static constexpr size_t kLongestBuiltin = 8;  // __gameid

  // The value of the first macro whose name starts at nameStart, and in `close` the position of its '}'. Only
  // the text a name could span is searched.
  std::optional<std::string_view> Lookup(std::string_view text, size_t nameStart, size_t& close) const {
    const std::string_view window = text.substr(0, std::min(text.size(), nameStart + longestName_ + 1));
    bool first = true;
    for (size_t brace = window.find('}', nameStart); brace != std::string_view::npos;
         brace = window.find('}', brace + 1), first = false) {
      const std::string_view name = text.substr(nameStart, brace - nameStart);
      // The search up to this '}', and the name's comparisons.
      Spend(work_, 2 * name.size() + 1);
      close = brace;
      // The built-in names hold no '}', so only the shortest name can be one of them.
      if (first) {
        for (const auto& [builtin, value] : builtins_) {
          if (name == builtin) return value;
        }
      }
      if (const std::string* value = params_.Find(name)) return *value;
    }
    Spend(work_, window.size() - nameStart);
    return std::nullopt;
  }

  const Builtins& builtins_;
  const PatchParams& params_;
  GenerationWork& work_;
  size_t longestName_;
};

size_t TextBytes(const Patch& patch) {
  size_t bytes = patch.id.size() + patch.root.size();
  for (const File& file : patch.files) bytes += file.disc.size() + file.external.size();
  for (const Folder& folder : patch.folders) bytes += folder.disc.size() + folder.external.size();
  for (const Savegame& savegame : patch.savegames) bytes += savegame.external.size();
  for (const MemoryPatch& memory : patch.memory) {
    bytes += memory.value.size() + memory.valuefile.size() + memory.original.size();
  }
  return bytes;
}

Patch SubstitutedCopy(const Patch& patch, const MacroExpander& macros, GenerationWork& work) {
  Spend(work, TextBytes(patch));
  Patch copy = patch;
  macros.Apply(copy.root);
  for (File& file : copy.files) {
    macros.Apply(file.disc);
    macros.Apply(file.external);
  }
  for (Folder& folder : copy.folders) {
    macros.Apply(folder.disc);
    macros.Apply(folder.external);
  }
  for (Savegame& savegame : copy.savegames) macros.Apply(savegame.external);
  for (MemoryPatch& memory : copy.memory) macros.Apply(memory.valuefile);
  return copy;
}

// The options of a document by the texts a selection names them with: the id (when there is one) and the name,
// each in every section and in its own section. Built once, so choosing costs the options a selection matches
// instead of every option of the document.
class OptionIndex {
 public:
  explicit OptionIndex(Disc& disc) {
    size_t optionCount = 0;
    for (const Section& section : disc.sections) optionCount += section.options.size();
    options_.reserve(4 * optionCount);
    for (Section& section : disc.sections) {
      for (Option& option : section.options) {
        Add(section.name, option.name, option);
        if (!option.id.empty() && option.id != option.name) Add(section.name, option.id, option);
      }
    }
  }

  // The options an id or name matches, in the section of that name or, for an empty one, in every section.
  const std::vector<Option*>* Find(std::string_view section, std::string_view text) const {
    const auto found = options_.find(Key{section, text});
    return found != options_.end() ? &found->second : nullptr;
  }

 private:
  using Key = std::pair<std::string_view, std::string_view>;  // an empty section stands for every section
  struct KeyHash {
    size_t operator()(const Key& key) const {
      const std::hash<std::string_view> hash;
      return hash(key.first) * 31 + hash(key.second);
    }
  };

  void Add(std::string_view section, std::string_view text, Option& option) {
    options_[Key{{}, text}].push_back(&option);
    // A selection cannot name a section without a name: its empty section means every section.
    if (!section.empty()) options_[Key{section, text}].push_back(&option);
  }

  std::unordered_map<Key, std::vector<Option*>, KeyHash> options_;
};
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
  GenerationWork work;
  return GeneratePatches(gameId, work);
}

std::vector<Patch> Disc::GeneratePatches(std::string_view gameId, GenerationWork& work) const {
  if (gameId.size() < 3) throw std::out_of_range("game id shorter than 3 characters");
  const std::string_view gamePart = gameId.substr(0, 3);
  const std::string_view region = gameId.size() >= 4 ? gameId.substr(3, 1) : std::string_view();
  const std::string_view maker = gameId.size() >= 6 ? gameId.substr(4, 2) : std::string_view();
  const Builtins builtins{
      {{"__gameid", gamePart}, {"__region", region}, {"__maker", maker}}};
  // The first patch of each id.
  std::map<std::string_view, const Patch*, std::less<>> byId;
  for (const Patch& patch : patches) byId.emplace(patch.id, &patch);
  std::vector<Patch> generated;
  for (const Section& section : sections) {
    for (const Option& option : section.options) {
      if (option.selected == 0 || option.selected > option.choices.size()) continue;
      for (const PatchReference& reference : option.choices[option.selected - 1].patches) {
        Spend(work, reference.id.size());
        const auto patch = byId.find(reference.id);
        if (patch == byId.end()) continue;
        generated.push_back(SubstitutedCopy(*patch->second, MacroExpander(builtins, reference.params, work), work));
      }
    }
  }
  return generated;
}

void ApplyConfigDefaults(Disc& disc, const Config& config) {
  if (config.options.empty()) return;
  // A later entry overrides an earlier one for the same id, so only the last default of each id counts.
  std::unordered_map<std::string_view, uint32_t> lastDefault;
  for (const ConfigOption& configOption : config.options) lastDefault[configOption.id] = configOption.defaultChoice;
  std::string sectionAndName;
  for (Section& section : disc.sections) {
    for (Option& option : section.options) {
      std::string_view id = option.id;
      if (id.empty()) {
        sectionAndName.assign(section.name).append(option.name);
        id = sectionAndName;
      }
      if (const auto found = lastDefault.find(id); found != lastDefault.end()) option.selected = found->second;
    }
  }
}

void ApplySelections(Disc& disc, const std::vector<OptionSelection>& selections) {
  if (selections.empty() || disc.sections.empty()) return;
  const OptionIndex index(disc);
  for (const OptionSelection& selection : selections) {
    const std::vector<Option*>* options = index.Find(selection.section, selection.option);
    if (options == nullptr) continue;
    for (Option* option : *options) {
      if (selection.choice <= option->choices.size()) option->selected = selection.choice;
    }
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
