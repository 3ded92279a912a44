// The mods' overlay roots, patch document path and option selections.
#include "hle/mods/riivolution_registrations.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "config/config_paths.h"
#include "hle/mods/mod_mutex.h"

namespace RecompMod {
namespace {
// Collects what mods register: a list of overlay roots, one patch document path and a list of
// option choices. Each lives in a function-local static built on first use, so registering does
// not depend on the order in which globals are set up. The Register functions write under
// ModMutex, but the getters return references without locking. Registration must therefore be over
// before reading starts, since a push_back can move the elements a reader is walking.
std::vector<std::filesystem::path>& OverlayRoots() {
  static std::vector<std::filesystem::path> roots;
  return roots;
}

std::string& RiivolutionXmlPath() {
  static std::string path;
  return path;
}

std::vector<RiivolutionOptionSelection>& RiivolutionSelections() {
  static std::vector<RiivolutionOptionSelection> selections;
  return selections;
}

std::filesystem::path RegistrationBase() {
  if (std::optional<std::filesystem::path> executable = RuntimeConfigFile::ExecutableDirectory()) return *executable;
  std::error_code error;
  // The error_code overload gives an empty path on failure instead of throwing.
  return std::filesystem::current_path(error);
}
}  // namespace

void RegisterDvdOverlayRoot(std::string utf8Path) {
  if (utf8Path.empty()) return;
  std::filesystem::path root = RuntimeConfigFile::ResolveRelativeTo(RegistrationBase(), utf8Path);
  std::lock_guard lock(ModMutex());
  std::vector<std::filesystem::path>& roots = OverlayRoots();
  // Compares resolved paths, not the text given. A repeat is dropped, so the first registration
  // keeps its place and its precedence.
  if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(std::move(root));
}

void RegisterRiivolutionXml(const char* utf8Path) {
  if (utf8Path == nullptr || *utf8Path == '\0') return;
  std::lock_guard lock(ModMutex());
  RiivolutionXmlPath() = utf8Path;
}

void RegisterRiivolutionOption(const char* section, const char* option, uint32_t choice) {
  if (option == nullptr || *option == '\0') return;
  // A null section is stored as the empty string, so null and "" name the same entry and replace
  // each other's choice.
  const std::string sectionName = section != nullptr ? section : "";
  std::lock_guard lock(ModMutex());
  for (RiivolutionOptionSelection& selection : RiivolutionSelections()) {
    if (selection.section == sectionName && selection.option == option) {
      selection.choice = choice;
      return;
    }
  }
  RiivolutionSelections().push_back({sectionName, option, choice});
}

const std::vector<std::filesystem::path>& DvdOverlayRoots() { return OverlayRoots(); }
const std::string& RiivolutionXml() { return RiivolutionXmlPath(); }
const std::vector<RiivolutionOptionSelection>& RiivolutionOptionSelections() { return RiivolutionSelections(); }
}  // namespace RecompMod
