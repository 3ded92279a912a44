// Reads a root's patch documents, checks them against the game, chooses their options and maps their files.
#include "hle/mods/riivolution_patch_set.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "config/config_paths.h"
#include "config/utf8_validity.h"
#include "hle/mods/riivolution_host_paths.h"

namespace RuntimeRiivolution {
namespace {
namespace fs = std::filesystem;
using namespace RiivolutionContract;

// Finds the patch documents of one overlay root and turns them into disc mappings gathered in a
// single set. Each document is parsed, checked against the running game, given its option choices
// and expanded into patches, whose files and folders are then resolved to existing host paths. A
// document that fails one of these steps is logged and passed over, and the others go on. A bad
// entry inside a document costs only that entry, or its whole patch when the patch root is not
// UTF-8.
template <typename... Args>
void Log(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stderr, "[riivolution] {}\n", fmt::format(format, std::forward<Args>(args)...));
  std::fflush(stderr);
}

// base is the folder that external paths starting with '/' are taken from, and the one they must
// stay below.
struct Documents {
  std::vector<fs::path> files;
  fs::path base;
};

// For a root /mods/pack, a registered document found below it gives the base /mods, while
// documents found in /mods/pack/riivolution give the base /mods/pack. When the registered path is
// not a file in this root, the folder scan is used instead.
std::optional<Documents> FindDocuments(const fs::path& root, const std::string& modXmlPath) {
  std::error_code error;
  if (!modXmlPath.empty()) {
    const fs::path candidate = root / RuntimeConfigFile::PathFromUtf8(modXmlPath);
    if (fs::is_regular_file(candidate, error)) return Documents{{candidate}, root.parent_path()};
  }
  const fs::path folder = root / "riivolution";
  if (!fs::is_directory(folder, error)) return std::nullopt;
  Documents documents{{}, root};
  // An error while listing ends the scan but keeps the documents found so far. The extension match
  // is case-sensitive, so "a.XML" is not picked up.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::file_status status = it->status(error);
    if (error) break;
    if (fs::is_regular_file(status) && it->path().extension() == ".xml") documents.files.push_back(it->path());
  }
  if (documents.files.empty()) return std::nullopt;
  // Directory listing order is unspecified; sorting fixes the order in which mappings are
  // generated and in which documents compete for the redirect.
  std::sort(documents.files.begin(), documents.files.end());
  return documents;
}

// Only the four-character game code names the file: "SQVP01" reads riivolution/config/SQVP.xml. No
// text and text that does not parse both mean no defaults.
std::optional<Config> ReadDefaults(const fs::path& base, const std::string& gameId) {
  const std::optional<std::string> text =
      RiivoReadFile(base / "riivolution" / "config" / (gameId.substr(0, 4) + ".xml"));
  return text ? ParseConfigString(*text) : std::nullopt;
}

// The references point at locals of RiivoLoadPatchSet, so a context must not outlive the loop pass
// that made it. xmlDirText is held by value because it is built from a temporary.
struct DocumentContext {
  const std::string& baseText;
  std::string xmlDirText;
  const std::string& pathText;
  const std::string& text;
  PatchSet& set;
};

// The 1-based line of the document on which value appears (or, where macros changed it, its part from the first
// byte past ASCII); 0 when neither is found.
size_t LineOf(std::string_view document, std::string_view value) {
  size_t at = value.empty() ? std::string_view::npos : document.find(value);
  if (at == std::string_view::npos) {
    const auto tail = std::find_if(value.begin(), value.end(), [](char c) { return (c & 0x80) != 0; });
    if (tail != value.end()) at = document.find(value.substr(static_cast<size_t>(tail - value.begin())));
  }
  if (at == std::string_view::npos) return 0;
  return 1 + static_cast<size_t>(std::count(document.begin(), document.begin() + static_cast<ptrdiff_t>(at), '\n'));
}

// Whether an attribute's text is UTF-8; when not, a warning names the document, its line and the attribute.
bool IsUtf8Attribute(const DocumentContext& doc, std::string_view attribute, std::string_view value) {
  if (RuntimeConfigFile::IsValidUtf8(value)) return true;
  const size_t line = LineOf(doc.text, value);
  Log("WARNING: {}{}: the {} attribute is not valid UTF-8; that entry is skipped", doc.pathText,
      line != 0 ? fmt::format(":{}", line) : std::string(), attribute);
  return false;
}

// The host path of an external path, when it resolves, exists as the wanted kind and stays below the base.
std::optional<fs::path> ResolveEntry(const DocumentContext& doc, const std::string& patchBase,
                                     const std::string& external, bool wantFolder) {
  // Checked first because the text is converted to a path as UTF-8 further down.
  if (!IsUtf8Attribute(doc, "external", external)) return std::nullopt;
  const std::optional<std::string> text = MakeAbsoluteFromRelative(doc.baseText, patchBase, external);
  if (!text) return std::nullopt;
  fs::path host = RuntimeConfigFile::PathFromUtf8(*text);
  std::error_code error;
  const bool rightKind = wantFolder ? fs::is_directory(host, error) : fs::is_regular_file(host, error);
  // MakeAbsoluteFromRelative already refuses a ".." that climbs too far in the text; this check is
  // for what the text cannot show, such as a link leading out of the base.
  if (!rightKind || !StaysBelow(host, RuntimeConfigFile::PathFromUtf8(doc.baseText))) return std::nullopt;
  return host;
}

// Files are mapped before folders, whatever their order in the document. An entry that cannot be
// resolved is counted as skipped and the rest of the patch still applies.
void MapPatch(const Patch& patch, DocumentContext& doc) {
  std::string patchBase = doc.xmlDirText;
  if (!patch.root.empty()) {
    if (!IsUtf8Attribute(doc, "patch root", patch.root)) {
      // Without a usable root none of the patch's entries can be placed, so all of them count as
      // skipped.
      doc.set.skippedMappings += patch.files.size() + patch.folders.size();
      return;
    }
    // A root that does not resolve leaves patchBase at the document's own folder.
    if (std::optional<std::string> rooted = MakeAbsoluteFromRelative(doc.baseText, doc.xmlDirText, patch.root)) {
      patchBase = *rooted;
    }
  }
  for (const File& file : patch.files) {
    std::optional<fs::path> host;
    // A file needs a disc path to replace, so an empty one is skipped without looking at the host.
    // A folder may leave it empty and is then matched by file name.
    if (!file.disc.empty()) host = ResolveEntry(doc, patchBase, file.external, false);
    if (!host) {
      ++doc.set.skippedMappings;
      continue;
    }
    doc.set.mappings.push_back({MappingKind::kFile, file.disc, *host, true, file.create});
  }
  for (const Folder& folder : patch.folders) {
    const std::optional<fs::path> host = ResolveEntry(doc, patchBase, folder.external, true);
    if (!host) {
      ++doc.set.skippedMappings;
      continue;
    }
    const int32_t kind = folder.disc.empty() ? MappingKind::kFolderByName : MappingKind::kFolder;
    doc.set.mappings.push_back({kind, folder.disc, *host, folder.recursive, folder.create});
  }
}

// The first patch with a savegame decides for the whole document, and only its first entry counts.
// If that entry is unusable the function returns instead of trying later patches, but redirect
// stays empty, so a later document or root can still set it.
void ChooseRedirect(const std::vector<Patch>& patches, const DocumentContext& doc,
                    std::optional<SaveRedirect>& redirect) {
  if (redirect) return;
  for (const Patch& patch : patches) {
    if (patch.savegames.empty()) continue;
    const Savegame& savegame = patch.savegames.front();
    if (!IsUtf8Attribute(doc, "savegame external", savegame.external)) return;
    // Relative paths start at the document's folder here; the patch's own root is not applied.
    const std::optional<std::string> dir = MakeAbsoluteFromRelative(doc.baseText, doc.xmlDirText, savegame.external);
    if (!dir) return;
    const fs::path directory = RuntimeConfigFile::PathFromUtf8(*dir).lexically_normal();
    // A link below the base must not carry the saves, and what the game deletes there, out of it.
    if (!StaysBelow(directory, RuntimeConfigFile::PathFromUtf8(doc.baseText))) {
      Log("WARNING: {}: the savegame redirect {} leads out of {}; saves stay in their usual place", doc.pathText,
          HostPathText(directory), doc.baseText);
      return;
    }
    // A missing folder is made at the first save; anything else in its place would fail every save.
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a missing target counts as existing,
    // fails is_directory and is refused.
    if (fs::exists(fs::symlink_status(directory, error)) && !fs::is_directory(directory, error)) {
      Log("WARNING: {}: the savegame redirect {} is not a folder; saves stay in their usual place", doc.pathText,
          HostPathText(directory));
      return;
    }
    redirect = SaveRedirect{directory, savegame.clone};
    Log("savegame redirect: {}{}", HostPathText(redirect->directory), savegame.clone ? " (clone)" : "");
    return;
  }
}
}  // namespace

std::optional<PatchSet> RiivoLoadPatchSet(const fs::path& root, const PatchSetInputs& inputs,
                                          std::optional<SaveRedirect>& redirect) {
  const std::optional<Documents> documents = FindDocuments(root, inputs.modXmlPath);
  // Nothing is returned only here. A root whose documents are all rejected still gives an empty
  // set, which keeps it apart from a disc-shaped tree.
  if (!documents) return std::nullopt;
  const std::string baseText = RiivoGenericText(documents->base);
  const std::string gameCode = inputs.gameId.substr(0, 4);
  const std::optional<Config> defaults = ReadDefaults(documents->base, inputs.gameId);
  PatchSet set;
  for (const fs::path& path : documents->files) {
    const std::string pathText = HostPathText(path);
    const std::optional<std::string> text = RiivoReadFile(path);
    if (!text) {
      Log("WARNING: cannot read {}", pathText);
      continue;
    }
    std::optional<Disc> disc = ParseString(*text);
    if (!disc) {
      Log("WARNING: {} is not a valid Riivolution XML (version 1 wiidisc); ignoring it", pathText);
      continue;
    }
    if (!disc->IsValidForGame(inputs.gameId, inputs.revision, inputs.discNumber)) {
      Log("{}: not valid for {}, skipped", pathText, inputs.gameId);
      continue;
    }
    // Defaults go in before the selections, so that a mod's choice overrides the config file's.
    if (defaults) ApplyConfigDefaults(*disc, *defaults);
    ApplySelections(*disc, inputs.selections);
    std::vector<Patch> patches;
    try {
      patches = disc->GeneratePatches(inputs.gameId);
    } catch (const GenerationTooLarge&) {
      Log("WARNING: {}: its active options take more than {} MiB of work to turn into patches; ignoring it", pathText,
          kMaxGenerationWork >> 20);
      continue;
    }
    DocumentContext doc{baseText, RiivoGenericText(path.parent_path()), pathText, *text, set};
    // The set grows across documents, so the count before this one is needed to log its own share.
    const size_t mappingsBefore = set.mappings.size();
    for (const Patch& patch : patches) MapPatch(patch, doc);
    ChooseRedirect(patches, doc, redirect);
    Log("{}: {} active patch(es), {} mapping(s)", pathText, patches.size(), set.mappings.size() - mappingsBefore);
    if (patches.empty()) {
      Log("WARNING: {} has no enabled options for {}; check the riivolution option selections (recomp.yml) or "
          "{}/riivolution/config/{}.xml",
          pathText, inputs.gameId, baseText, gameCode);
    }
  }
  if (set.skippedMappings != 0) {
    Log("{}: skipped {} mapping(s) whose external path does not exist", HostPathText(root), set.skippedMappings);
  }
  return set;
}
}  // namespace RuntimeRiivolution
