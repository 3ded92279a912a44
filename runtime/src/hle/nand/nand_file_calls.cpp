// NAND replacements on open files: open, close, read, write, seek and length.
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
#include "memory/guest_buffer.h"

namespace fs = std::filesystem;
using namespace NandGuest;

namespace {
// The open handle of a file-info record, or the code to answer.
struct OpenFile {
  FileHandle* handle;
  int32_t error;
};

OpenFile HandleOf(const char* tag, uint32_t fileInfoAddr) {
  const std::optional<FileInfo> info = FileInfo::At(fileInfoAddr);
  if (!info) return {nullptr, kInvalid};
  const int32_t fd = info->Fd();
  FileHandle* handle = GetHandle(fd);
  if (handle == nullptr || handle->file == nullptr) {
    LogNandError(tag, "invalid fd=%d", fd);
    return {nullptr, kInvalid};
  }
  return {handle, kOk};
}

// Tries the shadow for an existing file opened for writing; true when the record was filled.
bool OpenShadowed(const fs::path& host, int32_t mode, const FileInfo& info) {
  const ShadowOpenResult shadow = OpenThroughShadow(host, mode);
  const std::string shadowText = HostPathText(shadow.shadowPath);
  switch (shadow.status) {
    case ShadowOpenResult::Status::Opened:
      info.SetOpened(shadow.fd, FileInfo::kOpen);
      return true;
    case ShadowOpenResult::Status::StaleShadowKept:
      return false;
    case ShadowOpenResult::Status::CopyFailed:
      LogNandWarning("NANDOpen", "WARNING: could not seed shadow '%s' (%s), writing in place", shadowText.c_str(),
                     shadow.errorText.c_str());
      break;
    case ShadowOpenResult::Status::OpenFailed:
    case ShadowOpenResult::Status::NoDescriptor:
      LogNandWarning("NANDOpen", "WARNING: could not open shadow '%s', writing in place", shadowText.c_str());
      break;
  }
  NandRemove(shadow.shadowPath);
  return false;
}
}  // namespace

int32_t NANDOpen_HLE(uint32_t pathAddr, uint32_t fileInfoAddr, uint32_t accessType) {
  const std::optional<std::string> path = ReadPath(pathAddr);
  const std::optional<FileInfo> info = FileInfo::At(fileInfoAddr);
  if (!path || !info) {
    LogNandError("NANDOpen", "invalid params: path=0x%08X fileInfo=0x%08X", pathAddr, fileInfoAddr);
    return kInvalid;
  }
  const int32_t mode = static_cast<int32_t>(accessType);
  const fs::path host = TranslateNandPath(path->c_str());
  if (const std::optional<int32_t> code = NandCheckSystemSaveRead("NANDOpen", host, mode, false)) return *code;

  const char* stdioMode = "rb";
  if (mode == 2 || mode == 3) {
    stdioMode = "r+b";
    if (PathExists(host) && !IsDirectory(host)) {
      if (IsHostPathOpen(host)) {
        LogNandWarning("NANDOpen", "WARNING: '%s' already has a live handle, writing in place", HostPathText(host).c_str());
      } else if (OpenShadowed(host, mode, *info)) {
        return kOk;
      }
    }
  }
  std::FILE* stream = NandFopen(host, stdioMode);
  if (stream == nullptr && mode > 1) stream = NandFopen(host, "w+b");
  if (stream == nullptr && CreateParentDirectories(host)) stream = NandFopen(host, mode < 2 ? "rb" : "w+b");
  if (stream == nullptr && IsFaceLibResourcePath(*path) && SeedFaceLibResource(host)) stream = NandFopen(host, stdioMode);
  if (stream == nullptr) {
    LogNandError("NANDOpen", "FAILED to open");
    return kNotFound;
  }
  const int32_t fd = AllocateFd(host, stream, mode);
  if (fd == NandDescriptorTable::kNoFd) {
    std::fclose(stream);
    return kHostFailure;
  }
  info->SetOpened(fd, FileInfo::kOpen);
  return kOk;
}

int32_t NANDClose_HLE(uint32_t fileInfoAddr) {
  const std::optional<FileInfo> info = FileInfo::At(fileInfoAddr);
  if (!info) return kInvalid;
  const uint8_t state = info->OpenState();
  if (state == FileInfo::kOpen) {
    const int32_t result = CommitAndCloseFd("NANDClose", info->Fd(), false);
    if (result != kOk) return result;
    info->SetState(FileInfo::kClosed);
    return kOk;
  }
  if (state == FileInfo::kSafeOpen || state == FileInfo::kSafeOpen2) {
    LogNandWarning("NANDClose", "WARNING: refusing safe-open handle (flag=%u), NANDSafeClose is required", state);
    return kInvalid;
  }
  LogNandWarning("NANDClose", "file not open (flag=%u)", state);
  return kInvalid;
}

int32_t NANDRead_HLE(uint32_t fileInfoAddr, uint32_t buffer, uint32_t length) {
  const OpenFile open = HandleOf("NANDRead", fileInfoAddr);
  if (open.handle == nullptr) return open.error;
  uint8_t* host = Memory::CheckedGuestRange(buffer, length);
  if (host == nullptr) {
    LogNandError("NANDRead", "FAILED: buffer 0x%08X of %u bytes is not guest memory", buffer, length);
    return kInvalid;
  }
  return static_cast<int32_t>(std::fread(host, 1, length, open.handle->file));
}

int32_t NANDWrite_HLE(uint32_t fileInfoAddr, uint32_t buffer, uint32_t length) {
  const OpenFile open = HandleOf("NANDWrite", fileInfoAddr);
  if (open.handle == nullptr) return open.error;
  const uint8_t* host = Memory::CheckedGuestRange(buffer, length);
  if (host == nullptr) {
    LogNandError("NANDWrite", "FAILED: buffer 0x%08X of %u bytes is not guest memory", buffer, length);
    return kInvalid;
  }
  const size_t written = std::fwrite(host, 1, length, open.handle->file);
  std::fflush(open.handle->file);
  return static_cast<int32_t>(written);
}

int32_t NANDSeek_HLE(uint32_t fileInfoAddr, int32_t offset, int32_t whence) {
  const OpenFile open = HandleOf("NANDSeek", fileInfoAddr);
  if (open.handle == nullptr) return open.error;
  if (std::fseek(open.handle->file, offset, NandSeekOrigin(whence)) != 0) return kHostFailure;
  return static_cast<int32_t>(std::ftell(open.handle->file));
}

int32_t NANDGetLength_HLE(uint32_t fileInfoAddr, uint32_t lengthOut) {
  if (lengthOut == 0) return kInvalid;
  const OpenFile open = HandleOf("NANDGetLength", fileInfoAddr);
  if (open.handle == nullptr) return open.error;
  if (!StoreWord(lengthOut, NandProbeFileExtent(open.handle->file).size)) return kInvalid;
  return kOk;
}
