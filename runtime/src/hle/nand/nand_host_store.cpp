// Opening NAND files on the host.
#include "hle/nand/nand_host_store.h"

#include <cstdio>
#include <optional>
#include <string>

#include "config/config_paths.h"
#include "hle/nand/face_lib_resource.h"
#include "hle/nand/nand_descriptors.h"
#include "hle/nand/nand_guest_args.h"
#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_result_codes.h"
#include "hle/nand/nand_path.h"
#include "hle/nand/nand_shadow.h"
#include "hle/nand/nand_write_lock.h"
#include "hle/nand/system_save_guard.h"

namespace fs = std::filesystem;

namespace {
using Policy = NandOpenPolicy;
using Result = NandOpenResult;
using Status = NandOpenResult::Status;
using ShadowStatus = ShadowOpenResult::Status;

// Takes a guest open from its policy to a descriptor. The system-save check comes first, then the
// write permission for modes 2 and 3, the early seed and the write preparation. That last step may
// end the open with a shadow's descriptor or a refusal; otherwise a stream is opened on the file
// itself and given a descriptor. In the helpers that return an optional result, a filled one ends
// the open and an empty one lets it go on in place.
bool OpensForWriting(int32_t mode) { return mode == 2 || mode == 3; }

// A shadow that could not be set up: the warning of the fallback to writing in place, or the safe open's error.
void ReportShadowFailure(const char* tag, const ShadowOpenResult& shadow, const fs::path& real, bool fallsBack) {
  const std::string shadowText = HostPathText(shadow.shadowPath);
  const bool copyFailed = shadow.status == ShadowStatus::CopyFailed;
  if (fallsBack && copyFailed) {
    LogNandWarning(tag, "WARNING: could not seed shadow '%s' (%s), writing in place", shadowText.c_str(),
                   shadow.errorText.c_str());
  } else if (fallsBack) {
    LogNandWarning(tag, "WARNING: could not open shadow '%s', writing in place", shadowText.c_str());
  } else if (copyFailed) {
    LogNandError(tag, "FAILED to seed scratch file '%s' from '%s': %s", shadowText.c_str(), HostPathText(real).c_str(),
                 shadow.errorText.c_str());
  } else {
    LogNandError(tag, "FAILED to open scratch file '%s'", shadowText.c_str());
  }
}

// The open through a shadow of an existing regular file; empty when the open goes on in place instead.
std::optional<Result> OpenShadowed(const fs::path& host, int32_t mode, const Policy& policy) {
  // Under ShadowOnly a failed shadow ends the open with an error, so the real file is not written
  // in place.
  const bool fallsBack = policy.write == Policy::Write::ShadowWhenFree;
  const ShadowOpenResult shadow = OpenThroughShadow(host, mode);
  if (shadow.status == ShadowStatus::Opened) return Result{Status::Opened, shadow.fd};
  // Returns ahead of the NandRemove below, so the kept shadow stays on disk.
  if (shadow.status == ShadowStatus::StaleShadowKept) {
    if (fallsBack) return std::nullopt;
    return Result{Status::Refused, NandGuest::kAccessDenied};
  }
  ReportShadowFailure(policy.tag, shadow, host, fallsBack);
  // Clears what the failed attempt may have left under the shadow's name, whether the open falls
  // back or is refused.
  NandRemove(shadow.shadowPath);
  if (fallsBack) return std::nullopt;
  return Result{Status::Refused, NandGuest::kHostFailure};
}

// The steps of an open for writing before the stream; a result ends the open.
std::optional<Result> PrepareWrite(const fs::path& host, int32_t mode, const Policy& policy,
                                   const NandRoadCodes& codes) {
  const std::string hostText = HostPathText(host);
  switch (policy.write) {
    case Policy::Write::InPlace:
      if (PathExists(host)) return std::nullopt;
      LogNandWarning(policy.tag, "'%s' does not exist; open mode %u never creates it", hostText.c_str(),
                     static_cast<uint32_t>(mode));
      return Result{Status::Refused, codes.notFound};
    case Policy::Write::ShadowWhenFree:
      // Neither case has a regular file to copy. A missing file goes on to OpenStream, which may
      // create it.
      if (!PathExists(host) || IsDirectory(host)) return std::nullopt;
      // A shadow is a separate file, so writing in place keeps this descriptor and the live one on
      // the same data.
      if (IsHostPathOpen(host)) {
        LogNandWarning(policy.tag, "WARNING: '%s' already has a live handle, writing in place", hostText.c_str());
        return std::nullopt;
      }
      return OpenShadowed(host, mode, policy);
    case Policy::Write::ShadowOnly:
      if (!PathExists(host)) {
        LogNandError(policy.tag, "FAILED: '%s' does not exist, safe open never creates it", hostText.c_str());
        return Result{Status::Refused, codes.notFound};
      }
      // Tested after existence, so a folder answers kInvalid and a missing name answers the
      // not-found code.
      if (IsDirectory(host)) {
        LogNandError(policy.tag, "FAILED: '%s' is a directory", hostText.c_str());
        return Result{Status::Refused, NandGuest::kInvalid};
      }
      return OpenShadowed(host, mode, policy);
  }
  return std::nullopt;
}

// Tries the plain open first, then creation, then the seed, and stops at the first stream. "r+b"
// keeps the old contents and "w+b" empties the file, so "w+b" is only tried once "r+b" has failed.
std::FILE* OpenStream(std::string_view guestPath, const fs::path& host, int32_t mode, const Policy& policy) {
  const char* stdioMode = OpensForWriting(mode) ? "r+b" : "rb";
  std::FILE* stream = NandFopen(host, stdioMode);
  if (stream == nullptr && policy.create && mode > 1) stream = NandFopen(host, "w+b");
  // Reached when the folders may be missing. A read open gets them created but still uses "rb", so
  // it does not create the file itself.
  if (stream == nullptr && policy.create && CreateParentDirectories(host)) {
    stream = NandFopen(host, mode < 2 ? "rb" : "w+b");
  }
  // With creation on, a write open of a missing resource normally has an empty file by now, so the
  // seed mostly serves reads: mode 1 fails twice with "rb", the resource is extracted, and the
  // third try finds it.
  if (stream == nullptr && policy.seed == Policy::Seed::AfterFailedOpen && IsFaceLibResourcePath(guestPath) &&
      SeedFaceLibResource(host)) {
    stream = NandFopen(host, stdioMode);
  }
  return stream;
}
}  // namespace

NandOpenResult OpenNandHostFile(std::string_view guestPath, const fs::path& host, int32_t mode,
                                const NandOpenPolicy& road) {
  const NandRoadCodes& codes = RoadCodes(road.iosCodes);
  if (const std::optional<int32_t> code = NandCheckSystemSaveRead(road.tag, host, mode, road.iosCodes)) {
    return {Status::Refused, *code};
  }
  if (OpensForWriting(mode) && !MayWriteNand(road.tag, host)) return {Status::Refused, codes.accessDenied};
  // A copy that may not write the NAND only reads what is there.
  Policy policy = road;
  // A read open can also create folders or extract the resource, so both switches are turned off
  // here, not just the writing modes refused.
  if (!NandWritesAllowed()) {
    policy.create = false;
    policy.seed = Policy::Seed::Never;
  }
  // Runs before PrepareWrite, which refuses a missing file under InPlace. The seed's result is not
  // needed: if it fails, the file is still missing and the later steps answer that.
  if (policy.seed == Policy::Seed::WhenMissing && !PathExists(host) && IsFaceLibResourcePath(guestPath)) {
    SeedFaceLibResource(host);
  }
  if (OpensForWriting(mode)) {
    if (const std::optional<Result> ended = PrepareWrite(host, mode, policy, codes)) return *ended;
  }
  std::FILE* stream = OpenStream(guestPath, host, mode, policy);
  if (stream == nullptr) return {Status::NoStream, codes.notFound};
  const int32_t fd = AllocateFd(host, stream, mode);
  // Without a descriptor nothing else will close the stream, so it is closed here.
  if (fd == NandDescriptorTable::kNoFd) {
    std::fclose(stream);
    return {Status::NoDescriptor, codes.hostFailure};
  }
  return {Status::Opened, fd};
}
