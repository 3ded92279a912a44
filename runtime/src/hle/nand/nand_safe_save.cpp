// Safe save: the safe open works on a shadow of an existing file and never creates or writes the real file;
// the safe close commits the shadow.
#include <cstdio>

#include "config/config_paths.h"
#include "hle/nand/face_lib_resource.h"
#include "hle/nand/nand_api.h"
#include "hle/nand/nand_descriptors.h"
#include "hle/nand/nand_guest_args.h"
#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_path.h"
#include "hle/nand/nand_shadow.h"
#include "hle/nand/system_save_guard.h"

namespace fs = std::filesystem;
using namespace NandGuest;

namespace {
int32_t SafeOpenForReading(const std::string& guestPath, const fs::path& host, const FileInfo& info) {
  if (const std::optional<int32_t> code = NandCheckSystemSaveRead("NANDSafeOpen", host, 1, false)) return *code;
  std::FILE* stream = NandFopen(host, "rb");
  if (stream == nullptr && IsFaceLibResourcePath(guestPath) && SeedFaceLibResource(host)) stream = NandFopen(host, "rb");
  if (stream == nullptr) {
    LogNandError("NANDSafeOpen", "FAILED to open '%s' for reading", HostPathText(host).c_str());
    return kNotFound;
  }
  const int32_t fd = AllocateFd(host, stream, 1);
  if (fd == NandDescriptorTable::kNoFd) {
    std::fclose(stream);
    return kHostFailure;
  }
  info.SetOpened(fd, FileInfo::kSafeOpen);
  return kOk;
}

int32_t SafeOpenForWriting(const fs::path& host, int32_t mode, const FileInfo& info) {
  const std::string hostText = HostPathText(host);
  if (!PathExists(host)) {
    LogNandError("NANDSafeOpen", "FAILED: '%s' does not exist, safe open never creates it", hostText.c_str());
    return kNotFound;
  }
  if (IsDirectory(host)) {
    LogNandError("NANDSafeOpen", "FAILED: '%s' is a directory", hostText.c_str());
    return kInvalid;
  }
  const ShadowOpenResult shadow = OpenThroughShadow(host, mode);
  const std::string shadowText = HostPathText(shadow.shadowPath);
  switch (shadow.status) {
    case ShadowOpenResult::Status::Opened:
      info.SetOpened(shadow.fd, FileInfo::kSafeOpen);
      return kOk;
    case ShadowOpenResult::Status::StaleShadowKept:
      return kAccessDenied;
    case ShadowOpenResult::Status::CopyFailed:
      LogNandError("NANDSafeOpen", "FAILED to seed scratch file '%s' from '%s': %s", shadowText.c_str(),
                   hostText.c_str(), shadow.errorText.c_str());
      break;
    case ShadowOpenResult::Status::OpenFailed:
    case ShadowOpenResult::Status::NoDescriptor:
      LogNandError("NANDSafeOpen", "FAILED to open scratch file '%s'", shadowText.c_str());
      break;
  }
  NandRemove(shadow.shadowPath);
  return kHostFailure;
}
}  // namespace

int32_t NANDSafeOpen_HLE(uint32_t pathAddr, uint32_t fileInfoAddr, uint32_t accessType) {
  const std::optional<std::string> path = ReadPath(pathAddr);
  const std::optional<FileInfo> info = FileInfo::At(fileInfoAddr);
  if (!path || !info) {
    LogNandError("NANDSafeOpen", "invalid params: path=0x%08X fileInfo=0x%08X", pathAddr, fileInfoAddr);
    return kInvalid;
  }
  if (accessType < 1 || accessType > 3) {
    LogNandError("NANDSafeOpen", "FAILED: invalid access type %u", accessType);
    return kInvalid;
  }
  const fs::path host = TranslateNandPath(path->c_str());
  if (host.empty()) {
    LogNandError("NANDSafeOpen", "FAILED to translate path '%s'", path->c_str());
    return kInvalid;
  }
  info->SetAccessType(static_cast<uint8_t>(accessType));
  if (accessType == 1) return SafeOpenForReading(*path, host, *info);
  return SafeOpenForWriting(host, static_cast<int32_t>(accessType), *info);
}

int32_t NANDSafeClose_HLE(uint32_t fileInfoAddr) {
  const std::optional<FileInfo> info = FileInfo::At(fileInfoAddr);
  if (!info) {
    if (fileInfoAddr != 0) LogNandError("NANDSafeClose", "memory access violation while reading open flag");
    return kInvalid;
  }
  const uint8_t state = info->OpenState();
  if (state == FileInfo::kOpen) {
    LogNandWarning("NANDSafeClose", "WARNING: handle was opened with NANDOpen (flag=%u) -> plain close", state);
    return NANDClose_HLE(fileInfoAddr);
  }
  if (state != FileInfo::kSafeOpen && state != FileInfo::kSafeOpen2) return kOk;
  const int32_t result = CommitAndCloseFd("NANDSafeClose", info->Fd(), true);
  if (result != kOk) return result;
  info->SetState(state == FileInfo::kSafeOpen ? FileInfo::kSafeClosed : FileInfo::kSafeClosed2);
  return kOk;
}
