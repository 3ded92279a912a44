// The NAND file row of the IOS device table.
#include "hle/ios/nand_file_device.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/config_paths.h"
#include "hle/ios/ios_device_table.h"
#include "hle/ios/ios_dispatch.h"
#include "hle/ios/ios_guest_io.h"
#include "hle/nand/nand_descriptors.h"
#include "hle/nand/nand_file_write.h"
#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_host_store.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_path.h"
#include "memory/guest_buffer.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"

namespace {
// Carries IOS file calls over to the NAND library's descriptors and their stdio streams. Open
// translates the guest path and lets OpenNandHostFile make the handle; its value is returned for
// success and failure alike, the branches only add log lines. Later calls look the handle up by
// descriptor: Read and Write share Transfer, which, like Seek, updates the handle's position after
// moving the stream.
int32_t Open(const std::string& guestPath, uint32_t mode) {
  const std::filesystem::path host = TranslateNandPath(guestPath.c_str());
  if (host.empty()) {
    LogNandError("IOS_Open", "FAILED to open '%s'", guestPath.c_str());
    return kIosNotFound;
  }
  const NandOpenResult opened = OpenNandHostFile(guestPath, host, static_cast<int32_t>(mode), kIosFileOpenPolicy);
  if (opened.status == NandOpenResult::Status::NoStream) {
    LogNandError("IOS_Open", "FAILED to open '%s'", HostPathText(host).c_str());
  } else if (opened.status == NandOpenResult::Status::NoDescriptor) {
    LogNandError("IOS_Open", "no NAND descriptor left for '%s'", HostPathText(host).c_str());
  }
  return opened.value;
}

bool Owns(int32_t fd) { return GetHandle(fd) != nullptr; }

// Answers 0 whether or not the descriptor was open.
int32_t Close(int32_t fd) {
  CloseFd(fd);
  return 0;
}

// Returns the bytes moved, which may be fewer than asked. The handle is checked first, so a bad
// descriptor is refused even when the null-buffer or zero-length shortcut would answer 0.
int32_t Transfer(const char* tag, int32_t fd, uint32_t buffer, uint32_t length, bool write) {
  FileHandle* handle = GetOpenHandle(tag, fd);
  if (handle == nullptr) return kIosInvalid;
  if (buffer == 0 || length == 0) return 0;
  uint8_t* host = Memory::CheckedGuestRange(buffer, length);
  if (host == nullptr) {
    LogNandError(tag, "invalid buffer ptr 0x%08X", buffer);
    return kIosInvalid;
  }
  // The announcement must come before fread stores into guest memory. It covers the whole
  // requested length because the real count is not known yet.
  if (!write) GxAnnounceGuestRamDmaWrite(buffer, length);
  const size_t count =
      write ? WriteNandFile(tag, *handle, host, length) : std::fread(host, 1, length, handle->file);
  handle->position += static_cast<uint32_t>(count);
  // Only the bytes that arrived are reported. If 4096 are asked for and 100 remain in the file,
  // 4096 are announced, 100 are notified, the position moves by 100 and 100 is returned.
  if (!write) GxNotifyGuestRamDmaWrite(buffer, static_cast<uint32_t>(count));
  return static_cast<int32_t>(count);
}

int32_t Read(int32_t fd, uint32_t buffer, uint32_t length) { return Transfer("IOS_Read", fd, buffer, length, false); }
int32_t Write(int32_t fd, uint32_t buffer, uint32_t length) { return Transfer("IOS_Write", fd, buffer, length, true); }

int32_t Seek(int32_t fd, int32_t offset, int32_t whence) {
  FileHandle* handle = GetOpenHandle("IOS_Seek", fd);
  if (handle == nullptr) return kIosInvalid;
  if (std::fseek(handle->file, offset, NandSeekOrigin(whence)) != 0) {
    LogNandError("IOS_Seek", "fd=%d offset=%d whence=%d FAILED", fd, offset, whence);
    return kIosHostFailure;
  }
  // The position is read back from the stream, since offset may be relative to the current
  // position or the end and is not itself the new position.
  handle->position = static_cast<uint32_t>(std::ftell(handle->file));
  return static_cast<int32_t>(handle->position);
}

// Only GETFILESTATS does anything: the size, then the position, as two big-endian words.
int32_t Ioctl(int32_t fd, uint32_t command, uint32_t, uint32_t, uint32_t out, uint32_t outLength) {
  FileHandle* handle = GetHandle(fd);
  // Other commands, and a handle without a stream, succeed with nothing written.
  if (command != kIosGetFileStats || handle->file == nullptr) return 0;
  // Both words must fit before either is stored, so a refused request writes nothing.
  if (outLength < 8 || Memory::CheckedGuestRange(out, 8) == nullptr) return kIosInvalid;
  const NandFileExtent extent = NandProbeFileExtent(handle->file);
  Memory::Write32(out, extent.size);
  Memory::Write32(out + 4, extent.position);
  return 0;
}
}  // namespace

const IosDevice& NandFileDevice() {
  // The Outside match makes this row take the paths that do not start with "/dev/". It gives no
  // ioctlv handler.
  static constexpr IosDevice device{.path = "/dev/",
                                    .match = IosPathMatch::Outside,
                                    .ownsFd = &Owns,
                                    .open = &Open,
                                    .close = &Close,
                                    .read = &Read,
                                    .write = &Write,
                                    .seek = &Seek,
                                    .ioctl = &Ioctl};
  return device;
}
