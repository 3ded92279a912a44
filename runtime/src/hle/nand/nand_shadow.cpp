// Write shadows and their commit.
#include "hle/nand/nand_shadow.h"

#include <cstdio>

#include "config/config_paths.h"
#include "hle/nand/nand_descriptors.h"
#include "hle/nand/nand_file_write.h"
#include "hle/nand/nand_guest_args.h"
#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_log.h"
#include "platform/durable_file.h"

namespace fs = std::filesystem;

// Lets a file be changed without touching the real one until it is closed. OpenThroughShadow
// clears a stale shadow, copies the real file to that name, opens the copy and notes the real path
// on its descriptor. CommitAndCloseFd takes the handle out of the table, flushes and closes the
// stream and moves the shadow over the real file, or removes the shadow when a step fails. Handles
// without a real path end there too, with no move.
fs::path SafeTempPathFor(const fs::path& realPath) {
  fs::path shadow = realPath;
  shadow += std::string(kNandSafeTempSuffix);
  return shadow;
}

bool DiscardStaleSafeTemp(const fs::path& shadowPath) {
  // Any entry at the name goes, a link that leads nowhere too: the copy into the shadow would follow it.
  if (!NameExists(shadowPath)) return true;
  const std::string text = HostPathText(shadowPath);
  LogNandWarning("nand-shadow", "WARNING: discarding stale scratch file '%s' from a previous run", text.c_str());
  if (NandRemove(shadowPath)) return true;
  LogNandError("nand-shadow", "FAILED to remove stale scratch file '%s'", text.c_str());
  return false;
}

bool IsHostPathOpen(const fs::path& path) { return NandFileHandles().IsPathOpen(path); }

ShadowOpenResult OpenThroughShadow(const fs::path& realPath, int32_t mode) {
  ShadowOpenResult result{ShadowOpenResult::Status::Opened, NandDescriptorTable::kNoFd, SafeTempPathFor(realPath), {}};
  if (!DiscardStaleSafeTemp(result.shadowPath)) {
    result.status = ShadowOpenResult::Status::StaleShadowKept;
    return result;
  }
  std::error_code error;
  // The real file has to exist: a missing one ends in CopyFailed, and nothing is created in its
  // place.
  fs::copy_file(realPath, result.shadowPath, fs::copy_options::overwrite_existing, error);
  if (error) {
    result.status = ShadowOpenResult::Status::CopyFailed;
    result.errorText = error.message();
    return result;
  }
  // "r+b" keeps the copied contents and allows writing; a "w" mode would empty the copy.
  std::FILE* stream = NandFopen(result.shadowPath, "r+b");
  if (stream == nullptr) {
    result.status = ShadowOpenResult::Status::OpenFailed;
    return result;
  }
  result.fd = AllocateFd(result.shadowPath, stream, mode);
  if (result.fd == NandDescriptorTable::kNoFd) {
    // No descriptor has taken the stream over, so it must be closed here.
    std::fclose(stream);
    result.status = ShadowOpenResult::Status::NoDescriptor;
    return result;
  }
  // This is what marks the handle for a commit; without it CommitAndCloseFd would treat the shadow
  // as an ordinary file.
  NandFileHandles().SetRealPath(result.fd, realPath);
  return result;
}

int32_t CommitAndCloseFd(const char* tag, int32_t fd, bool reportMissing) {
  // Taken out before anything can fail, so the descriptor is gone whatever the result.
  std::optional<FileHandle> handle = NandFileHandles().Take(fd);
  if (!handle) {
    if (!reportMissing) return NandGuest::kOk;
    LogNandError(tag, "FAILED: unknown fd=%d", fd);
    return NandGuest::kInvalid;
  }
  if (handle->realPath.empty() && handle->mode <= 1) {
    if (handle->file != nullptr) std::fclose(handle->file);
    return NandGuest::kOk;
  }
  // Stays false for a handle without a stream, which therefore takes the failure road below.
  bool flushed = false;
  if (handle->file != nullptr) {
    // A write that failed earlier is remembered on the handle: the stream dropped those bytes, and a later
    // flush would succeed over the hole.
    int error = handle->writeError;
    flushed = error == 0 && std::ferror(handle->file) == 0 && platform::FlushFileToStorage(handle->file, &error);
    // fclose stands on the left of && so that it runs even after a failed flush.
    flushed = std::fclose(handle->file) == 0 && flushed;
    // An error already remembered on the handle is not reported again.
    if (error != 0 && handle->writeError == 0) ReportNandWriteFailure(tag, handle->path, error);
  }
  const std::string path = HostPathText(handle->path);
  if (handle->realPath.empty()) {
    if (flushed) return NandGuest::kOk;
    LogNandError(tag, "ERROR: flush of '%s' failed", path.c_str());
    return NandGuest::kHostFailure;
  }
  const std::string real = HostPathText(handle->realPath);
  if (!flushed) {
    LogNandError(tag, "ERROR: flush of '%s' failed, discarding it and leaving '%s' untouched", path.c_str(),
                 real.c_str());
    NandRemove(handle->path);
    return NandGuest::kHostFailure;
  }
  int error = 0;
  // Reached only with the shadow flushed and closed, so the real name goes from the old contents
  // straight to the complete new ones.
  if (platform::ReplaceFileAtomically(handle->path, handle->realPath, &error)) return NandGuest::kOk;
  LogNandError(tag, "ERROR: rename('%s' -> '%s') failed (err=%d: %s)", path.c_str(), real.c_str(), error,
               platform::ErrorText(error).c_str());
  NandRemove(handle->path);
  return NandGuest::kHostFailure;
}
