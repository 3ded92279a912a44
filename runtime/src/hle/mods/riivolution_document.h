// The records of a Riivolution patch document ("wiidisc" v1) and of an option-defaults document ("riivolution" v2).
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace RiivolutionContract {
// The parameters a patch reference sees: its own, then its choice's, then its option's. The references of a
// choice share the layers they inherit, so a reference costs only its own parameters.
class PatchParams {
 public:
  using Layer = std::map<std::string, std::string, std::less<>>;

  PatchParams() = default;
  PatchParams(std::initializer_list<Layer::value_type> own);
  // `own` over `inherited`.
  PatchParams(Layer own, const PatchParams& inherited);

  // The value of the nearest layer that has `name`, or nullptr.
  const std::string* Find(std::string_view name) const;
  // As Find; raises std::out_of_range when no layer has `name`.
  const std::string& at(std::string_view name) const;
  // The length of the longest name of any layer.
  size_t LongestName() const { return longestName_; }

 private:
  std::vector<std::shared_ptr<const Layer>> layers_;  // the nearest first; empty layers are left out
  size_t longestName_ = 0;
};

struct PatchReference {
  std::string id;
  PatchParams params;  // inherited from the option and the choice
};

struct Choice {
  std::string name;
  std::vector<PatchReference> patches;
};

struct Option {
  std::string name;
  std::string id;  // may be empty: then the section name followed by the option name identifies it
  std::vector<Choice> choices;
  uint32_t selected = 0;  // 1-based choice number; 0 is off
};

struct Section {
  std::string name;
  std::vector<Option> options;
};

struct File {
  std::string disc;
  std::string external;
  bool resize = true;
  bool create = false;
  uint32_t offset = 0;
  uint32_t fileoffset = 0;
  uint32_t length = 0;
};

struct Folder {
  std::string disc;  // empty: the files replace disc files of the same name anywhere
  std::string external;
  bool resize = true;
  bool create = false;
  bool recursive = true;
  uint32_t length = 0;
};

struct Savegame {
  std::string external;
  bool clone = true;
};

struct MemoryPatch {
  uint32_t offset = 0;
  std::string value;
  std::string valuefile;
  std::string original;
  bool ocarina = false;
  bool search = false;
  uint32_t align = 1;
};

struct Patch {
  std::string id;
  std::string root;
  std::vector<File> files;
  std::vector<Folder> folders;
  std::vector<Savegame> savegames;
  std::vector<MemoryPatch> memory;
};

// The work one document's patch generation may do: the bytes of the patches it copies and writes, and the bytes
// its macro substitution examines. A document that would do more is refused whole.
inline constexpr size_t kMaxGenerationWork = size_t{64} << 20;

struct GenerationWork {
  size_t limit = kMaxGenerationWork;
  size_t used = 0;
};

class GenerationTooLarge : public std::length_error {
 public:
  using std::length_error::length_error;
};

struct Disc {
  int32_t version = 1;
  std::optional<std::string> game;
  std::optional<std::string> developer;
  std::optional<int32_t> disc;
  std::optional<int32_t> revision;
  std::optional<std::vector<std::string>> regions;
  std::vector<Section> sections;
  std::vector<Patch> patches;

  // gameId: 6 characters (game code, then maker code).
  bool IsValidForGame(std::string_view gameId, std::optional<uint16_t> revision,
                      std::optional<uint8_t> discNumber) const;
  // The active choices' patches with their macros filled in. Raises std::out_of_range for a gameId shorter
  // than 3 characters and GenerationTooLarge when the work passes its limit.
  std::vector<Patch> GeneratePatches(std::string_view gameId) const;
  std::vector<Patch> GeneratePatches(std::string_view gameId, GenerationWork& work) const;
};

struct ConfigOption {
  std::string id;
  uint32_t defaultChoice = 0;
};

struct Config {
  int32_t version = 2;
  std::vector<ConfigOption> options;
};

// Nothing for malformed XML, another root element or another version.
std::optional<Disc> ParseString(std::string_view text);
std::optional<Config> ParseConfigString(std::string_view text);
}  // namespace RiivolutionContract
