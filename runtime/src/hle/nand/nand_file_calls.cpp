// NAND replacements on open files: open, close, read, write, seek and length.
#include <cstdio>
#include <filesystem>

#include "config/config_paths.h"
#include "hle/nand/nand_api.h"
#include "hle/nand/nand_descriptors.h"
#include "hle/nand/nand_file_write.h"
#include "hle/nand/nand_guest_args.h"
#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_host_store.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_path.h"
#include "hle/nand/nand_shadow.h"
#include "memory/guest_buffer.h"
#include "memory/guest_ram_writes.h"

using namespace NandGuest;

namespace {
// The open handle of a file-info record; null (after its report) when there is none.
FileHandle* HandleOf(const char* tag, uint32_t fileInfoAddr) {
  // The descriptor is looked up afresh on each call. A stale record of a closed file finds
  // nothing, because its number is not given out again.
  const std::optional<FileInfo> info = FileInfo::At(fileInfoAddr);
  return info ? GetOpenHandle(tag, info->Fd()) : nullptr;
}
}  // namespace

int32_t NANDOpen_HLE(uint32_t pathAddr, uint32_t fileInfoAddr, uint32_t accessType) {
  const std::optional<std::string> path = ReadPath(pathAddr);
  const std::optional<FileInfo> info = FileInfo::At(fileInfoAddr);
  // Both arguments are checked before the host file is opened, since an open without a usable
  // record would leave a descriptor the guest could never close.
  if (!path || !info) {
    LogNandError("NANDOpen", "invalid params: path=0x%08X fileInfo=0x%08X", pathAddr, fileInfoAddr);
    return kInvalid;
  }
  const std::filesystem::path host = TranslateNandPath(path->c_str());
  const NandOpenResult opened = OpenNandHostFile(*path, host, static_cast<int32_t>(accessType), kNandOpenPolicy);
  if (opened.status == NandOpenResult::Status::NoStream) {
    LogNandError("NANDOpen", "FAILED to open '%s'", HostPathText(host).c_str());
  }
  // For any other status the value is already the code for the guest, and the record is left as it
  // was.
  if (opened.status != NandOpenResult::Status::Opened) return opened.value;
  // The descriptor goes into the record only; the guest's return value is 0.
  info->SetOpened(opened.value, FileInfo::kOpen);
  return kOk;
}

int32_t NANDClose_HLE(uint32_t fileInfoAddr) {
  const std::optional<FileInfo> info = FileInfo::At(fileInfoAddr);
  if (!info) return kInvalid;
  // The record's state picks the path: only a plain open is closed here.
  const uint8_t state = info->OpenState();
  if (state == FileInfo::kOpen) {
    const int32_t result = CommitAndCloseFd("NANDClose", info->Fd(), false);
    // On failure the record keeps its open state, so it is marked closed only after a successful
    // commit.
    if (result != kOk) return result;
    info->SetState(FileInfo::kClosed);
    return kOk;
  }
  // A safe open may be writing to a shadow, which a plain close must not finish. The refusal
  // changes neither the record nor the stream.
  if (state == FileInfo::kSafeOpen || state == FileInfo::kSafeOpen2) {
    LogNandWarning("NANDClose", "WARNING: refusing safe-open handle (flag=%u), NANDSafeClose is required", state);
    return kInvalid;
  }
  // A second close of the same record ends here, as the first one set its state to closed.
  LogNandWarning("NANDClose", "file not open (flag=%u)", state);
  return kInvalid;
}

int32_t NANDRead_HLE(uint32_t fileInfoAddr, uint32_t buffer, uint32_t length) {
  FileHandle* handle = HandleOf("NANDRead", fileInfoAddr);
  if (handle == nullptr) return kInvalid;
  if (length == 0) return 0;  // moves nothing, whatever the buffer
  // The whole range is checked before the stream is touched, so a refused read leaves the file
  // position where it was.
  uint8_t* host = Memory::CheckedGuestRange(buffer, length);
  if (host == nullptr) {
    LogNandError("NANDRead", "FAILED: buffer 0x%08X of %u bytes is not guest memory", buffer, length);
    return kInvalid;
  }
  // The announcement must precede the read, when the count is not yet known, so it covers the full
  // length; the notice afterwards covers only what arrived. With 100 bytes left and 4096 asked
  // for, these are 4096 and 100.
  GxAnnounceGuestRamDmaWrite(buffer, length);
  // At the end of the file this gives a short count or 0, which is passed on as a normal result.
  const size_t read = std::fread(host, 1, length, handle->file);
  GxNotifyGuestRamDmaWrite(buffer, static_cast<uint32_t>(read));
  return static_cast<int32_t>(read);
}

int32_t NANDWrite_HLE(uint32_t fileInfoAddr, uint32_t buffer, uint32_t length) {
  FileHandle* handle = HandleOf("NANDWrite", fileInfoAddr);
  if (handle == nullptr) return kInvalid;
  if (length == 0) return 0;  // moves nothing, whatever the buffer
  // Checked before the write, so a bad buffer leaves the file unchanged.
  const uint8_t* host = Memory::CheckedGuestRange(buffer, length);
  if (host == nullptr) {
    LogNandError("NANDWrite", "FAILED: buffer 0x%08X of %u bytes is not guest memory", buffer, length);
    return kInvalid;
  }
  return static_cast<int32_t>(WriteNandFile("NANDWrite", *handle, host, length));
}

int32_t NANDSeek_HLE(uint32_t fileInfoAddr, int32_t offset, int32_t whence) {
  FileHandle* handle = HandleOf("NANDSeek", fileInfoAddr);
  if (handle == nullptr) return kInvalid;
  // A move to before the start of the file fails here and gives the host failure code.
  if (std::fseek(handle->file, offset, NandSeekOrigin(whence)) != 0) return kHostFailure;
  // The answer is the new position from the start of the file, not the distance moved: from 100,
  // an offset of -20 relative to the current position gives 80.
  return static_cast<int32_t>(std::ftell(handle->file));
}

int32_t NANDGetLength_HLE(uint32_t fileInfoAddr, uint32_t lengthOut) {
  if (lengthOut == 0) return kInvalid;
  FileHandle* handle = HandleOf("NANDGetLength", fileInfoAddr);
  if (handle == nullptr) return kInvalid;
  // The size is taken from the open stream. An output address that cannot be written gives the
  // same code as a bad record.
  if (!StoreWord(lengthOut, NandProbeFileExtent(handle->file).size)) return kInvalid;
  return kOk;
}
