// Guest NAND paths to host paths.
#include "hle/nand/nand_path.h"

#include <fmt/format.h>

#include <cctype>
#include <vector>

#include "config/config_paths.h"
#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_redirect_path.h"
#include "hle/nand/nand_root.h"
#include "hle/nand/nand_write_lock.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace fs = std::filesystem;

namespace {
// Turns the path text of a guest call into a host path. The text is folded to an absolute form
// first, which settles each ".." before the host sees the path. A path at or below the title's
// data directory then goes to the save redirect folder when there is one, and other paths go below
// the NAND root. Root, redirect and write permission are worked out once, on first use, and shared
// by later calls, while the data directory follows the game code in guest memory at each call. An
// empty host path means a refusal.
constexpr uint32_t kBuiltInGameCode = 0x53515650;  // "SQVP"

// Calls visit with every "/"-separated component of text, empty ones included.
template <typename Visit>
void ForEachComponent(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const size_t slash = text.find('/');
    visit(text.substr(0, slash));
    // "/a//b" gives "", "a", "" and "b". A slash at the end adds no further component: after "a/"
    // the rest is empty and the loop stops.
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
  }
}

// The part of `folded` below `dir`, or empty when `folded` is not `dir` or below it.
std::optional<std::string_view> BelowDirectory(std::string_view folded, std::string_view dir) {
  if (!folded.starts_with(dir)) return std::nullopt;
  // The directory itself gives an empty view, which is a match and differs from nullopt.
  if (folded.size() == dir.size()) return std::string_view();
  // Without this test a sibling would match by its prefix: "/t/database" starts with "/t/data",
  // but the next character is "b".
  if (folded[dir.size()] != '/') return std::nullopt;
  return folded.substr(dir.size() + 1);
}

void CloneIntoRedirect(const fs::path& nandCopy, const fs::path& target) {
  std::error_code error;
  // Translate calls this on each lookup, so a file already in the redirect folder must win;
  // otherwise newer saves would be replaced by the NAND copy.
  if (fs::exists(target, error) || !fs::exists(nandCopy, error)) return;
  CreateParentDirectories(target);
  fs::copy_file(nandCopy, target, fs::copy_options::none, error);
  if (error) {
    LogNandWarning("RiivolutionSave", "WARNING: failed to clone '%s' -> '%s': %s", HostPathText(nandCopy).c_str(),
                   HostPathText(target).c_str(), error.message().c_str());
  }
}

const NandPathMap& ProcessNandPathMap() {
  // Runs once for the process, so a redirect that changes after the first NAND path is not picked
  // up.
  static const NandPathMap map = [] {
    NandPathMap built{GetNandBasePath(), RuntimeRiivolution::GetSaveRedirect()};
    std::optional<fs::path> redirectFolder;
    if (built.redirect && !built.redirect->directory.empty()) {
      fs::path& folder = built.redirect->directory;
      std::error_code error;
      fs::create_directories(folder, error);  // later opens in it fail on their own
      // Its links resolved now: a link put in its place later is not followed.
      if (fs::path resolved = fs::canonical(folder, error); !error) folder = std::move(resolved);
      if (fs::is_directory(folder, error)) redirectFolder = folder;
    }
    // Claimed after the links are resolved, so the claim and the later lookups use the same folder
    // path.
    built.writable = ClaimNandFolders(built.root, redirectFolder);
    return built;
  }();
  return map;
}
}  // namespace

std::string FoldNandPath(std::string_view guestPath, std::string_view dataDir) {
  std::string text(guestPath);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // With the data directory "/t/data", "a.bin" becomes "/t/data/a.bin" and "../b" folds to "/t/b".
  if (text.empty() || text.front() != '/') text = std::string(dataDir) + "/" + text;
  // These views point into text, which must not change from here until folded is built.
  std::vector<std::string_view> kept;
  ForEachComponent(text, [&kept](std::string_view part) {
    if (part.empty() || part == ".") return;
    if (part == "..") {
      // At the top there is nothing to remove and the ".." is dropped: "/../a" folds to "/a".
      if (!kept.empty()) kept.pop_back();
      return;
    }
    kept.push_back(part);
  });
  if (kept.empty()) return "/";
  std::string folded;
  for (std::string_view part : kept) {
    folded += '/';
    folded += part;
  }
  return folded;
}

// For "/" this gives the root itself; Translate filters that case out before it calls here.
fs::path NandPathMap::BuildHostNandPath(std::string_view foldedPath) const {
  fs::path host = root;
  ForEachComponent(foldedPath, [&host](std::string_view part) {
    if (!part.empty()) host /= fs::path(std::string(part));  // no "/" inside: never replaces the root
  });
  return host;
}

fs::path NandPathMap::Translate(std::string_view guestPath, std::string_view dataDir) const {
  if (guestPath.empty()) return {};
  const std::string folded = FoldNandPath(guestPath, dataDir);
  if (redirect) {
    if (const std::optional<std::string_view> below = BelowDirectory(folded, dataDir)) {
      const fs::path relative(std::string{*below});
      const std::optional<fs::path> target = ResolveBelowFolder(redirect->directory, relative);
      // A redirect path that cannot be resolved is refused; it does not fall back to the copy on
      // the NAND.
      if (!target) {
        const fs::path named = relative.empty() ? redirect->directory : redirect->directory / relative;
        LogNandError("RiivolutionSave",
                     "FAILED: '%s' is refused: it does not stay inside the save redirect folder '%s' (a link leads out "
                     "of it, or cannot be followed)",
                     HostPathText(named).c_str(), HostPathText(redirect->directory).c_str());
        return {};
      }
      // Any lookup can clone, one for reading included, so this copy of the program must be
      // permitted to write.
      if (redirect->clone && writable) CloneIntoRedirect(BuildHostNandPath(folded), *target);
      return *target;
    }
  }
  // Tested on the folded text, so "///" and "/.." are caught as well.
  if (folded == "/") return {};
  return BuildHostNandPath(folded);
}

fs::path TranslateNandPath(const char* guestPath) {
  if (guestPath == nullptr || *guestPath == '\0') return {};
  return ProcessNandPathMap().Translate(guestPath, CurrentNandDataDir());
}

fs::path BuildHostNandPath(std::string_view foldedPath) { return ProcessNandPathMap().BuildHostNandPath(foldedPath); }

bool NandWritesAllowed() { return ProcessNandPathMap().writable; }

uint32_t CurrentQzrTitleIdLo() {
  // Guest memory may not be mapped yet, so the range is checked before the read.
  if (!Memory::Contains(0x80000000u, 4)) return kBuiltInGameCode;
  const uint32_t code = Memory::Read32(0x80000000u);
  for (int shift = 24; shift >= 0; shift -= 8) {
    // Looks at one byte per step, highest first. For 0x53515650 and shift 16 the cast keeps 0x51,
    // "Q". The cast also keeps the value in the range that isalnum accepts.
    if (!std::isalnum(static_cast<unsigned char>(code >> shift))) return kBuiltInGameCode;
  }
  return code;
}

// With the built-in code this gives "/title/00010004/53515650/data".
std::string CurrentNandDataDir() {
  return fmt::format("/title/{:08x}/{:08x}/data", kQzrTitleIdHigh, CurrentQzrTitleIdLo());
}

const fs::path& GetNandBasePath() { return RuntimeNandPath::DiscoverNandRootPath(); }
