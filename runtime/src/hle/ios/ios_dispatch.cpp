// Routing of the IOS client calls.
#include "hle/ios/ios_dispatch.h"

#include <cstdio>
#include <string>

#include "config/config_paths.h"
#include "cpu/cpu_context.h"
#include "hle/ios/dolphin_device.h"
#include "hle/es/es_device.h"
#include "hle/ios/ios_guest_io.h"
#include "hle/ios/ios_park.h"
#include "hle/ios/isfs_device.h"
#include "hle/ios/sha_device.h"
#include "hle/nand/face_lib_resource.h"
#include "hle/nand/nand_descriptors.h"
#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_path.h"
#include "hle/nand/system_save_guard.h"
#include "hle/net/network_devices.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
constexpr uint32_t kIosOpenFrameBytes = 32;

bool IsFixedDevice(int32_t fd) { return fd == kIosFsFd || fd == kIosEsFd || fd == kIosDolphinFd; }

int32_t OpenNandFile(const std::string& guestPath, uint32_t mode) {
  const std::filesystem::path host = TranslateNandPath(guestPath.c_str());
  if (host.empty()) {
    LogNandError("IOS_Open", "FAILED to open '%s'", guestPath.c_str());
    return kIosNotFound;
  }
  if (auto code = NandCheckSystemSaveRead("IOS_Open", host, static_cast<int32_t>(mode), true)) return *code;
  if (!PathExists(host) && IsFaceLibResourcePath(guestPath)) SeedFaceLibResource(host);
  const char* streamMode = "rb";
  if (mode == 2 || mode == 3) {
    if (!PathExists(host)) {
      LogNandWarning("IOS_Open", "'%s' does not exist; open mode %u never creates it", HostPathText(host).c_str(),
                     mode);
      return kIosNotFound;
    }
    streamMode = "r+b";
  }
  std::FILE* file = NandFopen(host, streamMode);
  if (file == nullptr) {
    LogNandError("IOS_Open", "FAILED to open '%s'", HostPathText(host).c_str());
    return kIosNotFound;
  }
  const int32_t fd = AllocateFd(host, file, static_cast<int32_t>(mode));
  if (fd == NandDescriptorTable::kNoFd) {
    std::fclose(file);
    LogNandError("IOS_Open", "no NAND descriptor left for '%s'", HostPathText(host).c_str());
    return kIosHostFailure;
  }
  return fd;
}

FileHandle* OpenStream(const char* tag, int32_t fd) {
  FileHandle* handle = GetHandle(fd);
  if (handle == nullptr || handle->file == nullptr) {
    LogNandError(tag, "invalid fd=%d", fd);
    return nullptr;
  }
  return handle;
}

int32_t Transfer(const char* tag, int32_t fd, uint32_t buffer, uint32_t length, bool write) {
  FileHandle* handle = OpenStream(tag, fd);
  if (handle == nullptr) return kIosInvalid;
  if (buffer == 0 || length == 0) return 0;
  if (uint64_t{buffer} + length > 0x100000000ull || !Memory::Contains(buffer, length)) {
    LogNandError(tag, "invalid buffer ptr 0x%08X", buffer);
    return kIosInvalid;
  }
  uint8_t* host = Memory::GetPointer(buffer, length);
  size_t count;
  if (write) {
    count = std::fwrite(host, 1, length, handle->file);
    std::fflush(handle->file);
  } else {
    count = std::fread(host, 1, length, handle->file);
  }
  handle->position += static_cast<uint32_t>(count);
  return static_cast<int32_t>(count);
}

int32_t FileStats(int32_t fd, uint32_t out, uint32_t outLength) {
  FileHandle* handle = GetHandle(fd);
  if (handle->file == nullptr) return 0;
  if (out == 0 || outLength < 8) return kIosInvalid;
  if (uint64_t{out} + 8 > 0x100000000ull || !Memory::Contains(out, 8)) return kIosInvalid;
  const NandFileExtent extent = NandProbeFileExtent(handle->file);
  Memory::Write32(out, extent.size);
  Memory::Write32(out + 4, extent.position);
  return 0;
}
}  // namespace

int32_t NAND_IOS_Open_HLE(uint32_t path, uint32_t mode) {
  if (path == 0) {
    LogNandError("IOS_Open", "null path");
    return kIosInvalid;
  }
  const std::string text = ReadGuestCString(path, kIosMaxPathBytes);
  if (!text.starts_with("/dev/")) return OpenNandFile(text, mode);
  if (text == "/dev/fs") return kIosFsFd;
  if (text == "/dev/es") return kIosEsFd;
  if (text == "/dev/sha") return ShaHandles().Open();
  if (const int32_t fd = Network_HLE_OpenDevice(text.c_str(), mode); fd != 0) return fd;
  if (text == "/dev/dolphin") return kIosDolphinFd;
  LogNandWarning("IOS_Open", "unknown device '%s' mode=%u", text.c_str(), mode);
  return kIosNotFound;
}

int32_t NAND_IOS_Close_HLE(int32_t fd) {
  if (IsFixedDevice(fd)) return 0;
  if (ShaHandles().Close(fd)) return 0;
  if (Network_HLE_IsFd(fd)) return Network_HLE_Close(fd);
  if (GetHandle(fd) != nullptr) {
    CloseFd(fd);
    return 0;
  }
  LogNandError("IOS_Close", "invalid fd=%d", fd);
  return kIosInvalid;
}

int32_t NAND_IOS_Read_HLE(int32_t fd, uint32_t buffer, uint32_t length) {
  return Transfer("IOS_Read", fd, buffer, length, false);
}

int32_t NAND_IOS_Write_HLE(int32_t fd, uint32_t buffer, uint32_t length) {
  return Transfer("IOS_Write", fd, buffer, length, true);
}

int32_t NAND_IOS_Seek_HLE(int32_t fd, int32_t offset, int32_t whence) {
  FileHandle* handle = OpenStream("IOS_Seek", fd);
  if (handle == nullptr) return kIosInvalid;
  if (std::fseek(handle->file, offset, NandSeekOrigin(whence)) != 0) {
    LogNandError("IOS_Seek", "fd=%d offset=%d whence=%d FAILED", fd, offset, whence);
    return kIosHostFailure;
  }
  handle->position = static_cast<uint32_t>(std::ftell(handle->file));
  return static_cast<int32_t>(handle->position);
}

int32_t NAND_IOS_Ioctl_HLE(int32_t fd, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                           uint32_t outLength) {
  if (Network_HLE_IsFd(fd)) return Network_HLE_Ioctl(fd, command, in, inLength, out, outLength);
  if (ShaHandles().Find(fd) != nullptr) {
    LogNandWarning("IOS_Ioctl", "/dev/sha does not support scalar ioctl cmd=%u", command);
    return kIosInvalid;
  }
  if (fd == kIosFsFd) return HandleIsfsIoctl(command, in, inLength, out, outLength);
  if (fd == kIosDolphinFd) {
    LogNandWarning("IOS_Ioctl", "/dev/dolphin does not support scalar ioctl cmd=%u", command);
    return kIosInvalid;
  }
  if (GetHandle(fd) == nullptr || command != kIosGetFileStats) return 0;
  return FileStats(fd, out, outLength);
}

int32_t NAND_IOS_Ioctlv_HLE(int32_t fd, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors) {
  if (Network_HLE_IsFd(fd)) return Network_HLE_Ioctlv(fd, command, numIn, numOut, vectors);
  if (ShaHandle* sha = ShaHandles().Find(fd)) return HandleShaIoctlv(*sha, command, numIn, numOut, vectors);
  if (fd == kIosFsFd) {
    if (!ReadIosVectorTable(vectors, numIn, numOut)) return kIosInvalid;
    return command == kIsfsReadDirCommand ? HandleIsfsReadDir(numIn, numOut, vectors) : 0;
  }
  if (fd == kIosEsFd) return HandleEsIoctlv(command, numIn, numOut, vectors);
  if (fd == kIosDolphinFd) return HandleDolphinIoctlv(command, numIn, numOut, vectors);
  return 0;
}

int32_t Stub_8001B408(uint32_t value, int32_t number) {
  std::fprintf(stderr, "[hle] Stub_8001B408(0x%08x, %d)\n", value, number);
  return 0;
}

extern "C" {
void NAND_IOS_OpenBody_HLE_8003B1F4(CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  ctx->r[3] = static_cast<uint32_t>(NAND_IOS_Open_HLE(ctx->r[3], ctx->r[4]));
  ctx->r[1] += kIosOpenFrameBytes;
}

void NAND_IOS_Ioctl_Entry_HLE(CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  const auto fd = static_cast<int32_t>(ctx->r[3]);
  const uint32_t command = ctx->r[4], in = ctx->r[5], inLength = ctx->r[6], out = ctx->r[7], outLength = ctx->r[8];
  if (!Network_HLE_IsFd(fd)) {
    ctx->r[3] = static_cast<uint32_t>(NAND_IOS_Ioctl_HLE(fd, command, in, inLength, out, outLength));
    return;
  }
  ctx->r[3] = static_cast<uint32_t>(RunParkableNetworkRequest(
      ctx,
      [&](uint32_t waitQueue) {
        return Network_HLE_StartIoctlSync(fd, command, in, inLength, out, outLength, waitQueue);
      },
      [&] { return NAND_IOS_Ioctl_HLE(fd, command, in, inLength, out, outLength); }));
}

void NAND_IOS_Ioctlv_Entry_HLE(CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  const auto fd = static_cast<int32_t>(ctx->r[3]);
  const uint32_t command = ctx->r[4], numIn = ctx->r[5], numOut = ctx->r[6], vectors = ctx->r[7];
  if (!Network_HLE_IsFd(fd)) {
    ctx->r[3] = static_cast<uint32_t>(NAND_IOS_Ioctlv_HLE(fd, command, numIn, numOut, vectors));
    return;
  }
  ctx->r[3] = static_cast<uint32_t>(RunParkableNetworkRequest(
      ctx,
      [&](uint32_t waitQueue) {
        return Network_HLE_StartIoctlvSync(fd, command, numIn, numOut, vectors, waitQueue);
      },
      [&] { return NAND_IOS_Ioctlv_HLE(fd, command, numIn, numOut, vectors); }));
}
}
