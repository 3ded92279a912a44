// Resolving paths below the save redirect folder.
#include "hle/nand/nand_redirect_path.h"

#include <system_error>

#include "hle/mods/riivolution_host_paths.h"

namespace fs = std::filesystem;

// Walks the relative path one name at a time, replacing each link it meets by its canonical target
// and giving up when that target is not below the canonical folder. Once a name turns out to be
// missing, the rest is appended without asking the disk again.
std::optional<fs::path> ResolveBelowFolder(const fs::path& folder, const fs::path& relative) {
  std::error_code error;
  const fs::file_status own = fs::symlink_status(folder, error);
  // Tested before the error code, because a missing folder may set that as well and is no failure
  // here.
  if (own.type() == fs::file_type::not_found) return relative.empty() ? folder : folder / relative;
  if (error || fs::is_symlink(own)) return std::nullopt;
  const fs::path base = fs::canonical(folder, error);
  if (error) return std::nullopt;
  fs::path current = folder;
  bool exists = true;
  for (const fs::path& part : relative) {
    fs::path next = current / part;
    if (exists) {
      const fs::file_status status = fs::symlink_status(next, error);
      if (status.type() == fs::file_type::not_found || error == std::errc::not_a_directory) {
        exists = false;  // nothing there to follow; an operation on it fails on its own
      } else if (error) {
        return std::nullopt;
      } else if (fs::is_symlink(status)) {
        next = fs::canonical(next, error);
        if (error || !RuntimeRiivolution::StaysBelow(next, base)) return std::nullopt;
      }
    }
    current = std::move(next);
  }
  return current;
}
