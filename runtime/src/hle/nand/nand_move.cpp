// NANDMove: a rename into another folder, with a copy, publish and remove fallback across mounts.
#include <atomic>
#include <mutex>

#include "config/config_paths.h"
#include "hle/nand/nand_api.h"
#include "hle/nand/nand_guest_args.h"
#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_path.h"
#include "hle/nand/nand_write_lock.h"
#include "platform/durable_file.h"
#include "platform/process_info.h"

namespace fs = std::filesystem;
using namespace NandGuest;

namespace {
// Moves a file or folder into another folder under its own name. One lock spans the whole call, so
// two moves in this process cannot both find the same target free. A plain rename is tried first,
// and only a cross-device error leads to the copy: it is built in a temporary folder inside the
// destination, published under the target name, and only then is the source removed.
std::mutex& MoveMutex() {
  static std::mutex mutex;
  return mutex;
}

// A failure here is logged and does not change the answer of the move.
void RemoveTemporary(const fs::path& temporary) {
  std::error_code error;
  fs::remove_all(temporary, error);
  if (error) {
    LogNandError("NANDMove", "failed to clean up temporary directory '%s': %s", HostPathText(temporary).c_str(),
                 error.message().c_str());
  }
}

// create_directory returns true only for the call that made the folder, so success is the claim.
// The sequence and the attempt both advance on each try: in process 4200 the first names are
// ".nandmove-4200-0-0" and ".nandmove-4200-1-1".
std::optional<fs::path> ClaimTemporaryDirectory(const fs::path& dir) {
  static std::atomic<uint64_t> moveSequence{0};
  for (int attempt = 0; attempt < 128; ++attempt) {
    const fs::path candidate = dir / (".nandmove-" + std::to_string(platform::CurrentProcessId()) + "-" +
                                      std::to_string(moveSequence.fetch_add(1)) + "-" + std::to_string(attempt));
    std::error_code error;
    if (fs::create_directory(candidate, error)) return candidate;
    // False without an error means the folder was already there, so the next name is tried. Other
    // errors end the search at once.
    if (!error || error == std::errc::file_exists) continue;
    LogNandError("NANDMove", "failed to claim temporary directory '%s': %s", HostPathText(candidate).c_str(),
                 error.message().c_str());
    return std::nullopt;
  }
  LogNandError("NANDMove", "could not claim a unique temporary directory");
  return std::nullopt;
}

// The copy fallback of a move that crosses mounts: the target appears complete or not at all.
int32_t MoveAcrossMounts(const fs::path& src, const fs::path& dir, const fs::path& target) {
  const std::optional<fs::path> temporary = ClaimTemporaryDirectory(dir);
  if (!temporary) return kHostFailure;
  // Staged inside the destination folder so that publishing needs no second copy; a hard link
  // cannot cross file systems.
  const fs::path staged = *temporary / src.filename();
  const bool directory = IsDirectory(src);
  std::error_code error;
  if (directory) {
    fs::copy(src, staged, fs::copy_options::recursive, error);
  } else {
    fs::copy_file(src, staged, fs::copy_options::none, error);
  }
  if (error) {
    LogNandError("NANDMove", "cross-mount copy failed: %s", error.message().c_str());
    RemoveTemporary(*temporary);
    return kHostFailure;
  }
  int publishError = 0;
  bool published = false;
  if (directory) {
    published = platform::MoveNoReplace(staged, target, &publishError);
  } else {
    // A hard link fails when the target name exists, so a file that appeared since the caller's
    // check is not overwritten. Folders cannot be hard linked portably, hence the separate branch.
    fs::create_hard_link(staged, target, error);
    published = !error;
    if (error) publishError = error.value();
  }
  if (!published) {
    LogNandError("NANDMove", "failed to publish cross-mount copy: %s", platform::ErrorText(publishError).c_str());
    RemoveTemporary(*temporary);
    return kHostFailure;
  }
  // For a file the staged name is a second link to the same data, so removing it leaves the target
  // whole.
  RemoveTemporary(*temporary);
  fs::remove_all(src, error);
  if (!error) {
    LogNandWarning("NANDMove", "used copy/remove fallback across mounts");
    return kOk;
  }
  LogNandError("NANDMove", "copy succeeded but source removal failed: %s", error.message().c_str());
  // A failed removal may already have deleted part of a source folder, which can leave the
  // published copy as the only complete one, so it stays. For a single file the target is removed
  // again to undo the move. Both cases answer kHostFailure.
  if (directory) {
    LogNandWarning("NANDMove", "preserving published directory copy after partial source removal");
  } else if (std::error_code rollback; !fs::remove(target, rollback) || rollback) {
    LogNandError("NANDMove", "failed to roll back destination '%s': %s", HostPathText(target).c_str(),
                 rollback.message().c_str());
  }
  return kHostFailure;
}
}  // namespace

int32_t NANDMove_HLE(uint32_t pathAddr, uint32_t destDirAddr) {
  std::lock_guard lock(MoveMutex());
  const std::optional<std::string> path = ReadPath(pathAddr);
  const std::optional<std::string> destDir = ReadPath(destDirAddr);
  if (!path || !destDir) return kInvalid;
  const fs::path src = TranslateNandPath(path->c_str());
  const fs::path dir = TranslateNandPath(destDir->c_str());
  if (src.empty() || dir.empty() || src.filename().empty()) return kInvalid;
  const fs::path target = dir / src.filename();
  if (!PathExists(src) || !IsDirectory(dir)) return kNotFound;
  // Checked before the rename because a rename replaces an existing file without an error.
  if (PathExists(target)) return kExists;
  // Comes after the lookups, so a missing source or a taken target gives its own code even when
  // writing is not permitted.
  if (!MayWriteNand("NANDMove", src)) return kAccessDenied;

  std::error_code error;
  fs::rename(src, target, error);
  if (!error) return kOk;
  if (error != std::errc::cross_device_link) {
    LogNandError("NANDMove", "FAILED error=%d message='%s'", error.value(), error.message().c_str());
    return kHostFailure;
  }
  return MoveAcrossMounts(src, dir, target);
}
