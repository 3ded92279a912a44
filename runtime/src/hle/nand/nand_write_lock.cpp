// The NAND held by one copy of the program at a time.
#include "hle/nand/nand_write_lock.h"

#include "config/config_paths.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_path.h"
#include "platform/durable_file.h"
#include "platform/folder_lock.h"

namespace fs = std::filesystem;

namespace {
// False when another copy holds the folder.
bool Claim(const fs::path& folder, const char* what) {
  // The lock call fills this in, and it is read only to name the reason when the folder cannot be
  // locked.
  int error = 0;
  switch (platform::LockFolderForProcess(folder, &error)) {
    case platform::FolderLock::Held:
      return true;
    case platform::FolderLock::InUse:
      LogNandError("nand-lock", "the %s '%s' is in use by another running copy of the program: this copy runs "
                   "without saves, and every NAND write is refused", what, HostPathText(folder).c_str());
      return false;
    case platform::FolderLock::Unavailable:
      LogNandWarning("nand-lock", "WARNING: could not lock the %s '%s' (%s); a second running copy could tear its "
                     "saves", what, HostPathText(folder).c_str(), platform::ErrorText(error).c_str());
      return true;
  }
  // Reached only for a value outside the three enumerators; it then counts as claimed.
  return true;
}
}  // namespace

// The root goes first, and a refusal there ends the call, so a copy that lost the root never takes
// the redirect folder.
bool ClaimNandFolders(const fs::path& root, const std::optional<fs::path>& redirect) {
  if (!Claim(root, "NAND root")) return false;
  // Without a redirect the root alone decides, and the short circuit keeps the empty optional from
  // being dereferenced.
  return !redirect || Claim(*redirect, "save redirect folder");
}

// Call before touching the host file: it takes no lock itself but asks for the standing
// permission, and it logs only a refusal.
bool MayWriteNand(const char* tag, const fs::path& host) {
  if (NandWritesAllowed()) return true;
  LogNandError(tag, "FAILED: '%s' is left as it is: another running copy of the program holds the NAND",
               HostPathText(host).c_str());
  return false;
}
