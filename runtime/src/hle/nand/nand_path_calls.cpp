// NAND replacements on paths: start-up, current folder, space check, create, delete, folders, status and type.
#include <cstdio>

#include "cpu/cpu_context.h"
#include "hle/nand/isfs_openlib.h"
#include "hle/nand/nand_api.h"
#include "hle/nand/nand_guest_args.h"
#include "hle/nand/nand_host_fs.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_path.h"
#include "hle/nand/nand_write_lock.h"
#include "memory/guest_buffer.h"
#include "memory/memory.h"

namespace fs = std::filesystem;
using namespace NandGuest;

namespace {
// Answers the guest's path calls from the host file system. The calls that take a path turn it
// into a host path through HostPathOf, and an empty result answers kInvalid before anything on the
// host changes. Existence tests then choose between the not-found, exists and success codes, and
// the calls that change files ask MayWriteNand first. The order of these tests decides which code
// the guest sees when several apply.
constexpr uint32_t kNandLibraryDirText = 0x8070D760;
constexpr uint32_t kNandLibraryState = 0x806F46A8;

// The host path of a guest path argument; empty when the argument is not a readable text or names the NAND
// root itself.
std::optional<fs::path> HostPathOf(uint32_t pathAddr) {
  const std::optional<std::string> path = ReadPath(pathAddr);
  if (!path) return std::nullopt;
  fs::path host = TranslateNandPath(path->c_str());
  if (host.empty()) return std::nullopt;
  return host;
}
}  // namespace

int32_t NANDInit_HLE() {
  ISFS_OpenLib_Initialize(GetPersistentCpuContext());
  // The state word is stored only once the text has been written. A failure of either is logged,
  // and the guest still gets kOk.
  if (!Memory::WriteGuestString(kNandLibraryDirText, CurrentNandDataDir()) || !StoreWord(kNandLibraryState, 2)) {
    LogNandError("NANDInit", "FAILED: the NAND library's globals are not guest memory");
  }
  return kOk;
}

int32_t NANDGetCurrentDir_HLE(uint32_t buffer) {
  return Memory::WriteGuestString(buffer, CurrentNandDataDir()) ? kOk : kInvalid;
}

// Host space is not measured: each request with a valid buffer gets the answer word 0, and the two
// sizes serve the log line only.
int32_t NANDCheck_HLE(uint32_t blockSize, uint32_t blockCount, uint32_t answer) {
  if (!StoreWord(answer, 0)) {
    LogNandError("NANDCheck", "FAILED: invalid four-byte result buffer 0x%08X (blockSize=%u blockCount=%u)", answer,
                 blockSize, blockCount);
    return kInvalid;
  }
  return kOk;
}

int32_t NANDCreate_HLE(uint32_t pathAddr, uint32_t, uint32_t) {
  const std::optional<fs::path> host = HostPathOf(pathAddr);
  if (!host) return kInvalid;
  if (!MayWriteNand("NANDCreate", *host)) return kAccessDenied;
  CreateParentDirectories(*host);
  // Has to come before the open, since "wb" would empty an existing file.
  if (PathExists(*host)) return kExists;
  std::FILE* stream = NandFopen(*host, "wb");
  if (stream == nullptr) return kHostFailure;
  // The call leaves an empty file and no descriptor; the guest opens it separately.
  std::fclose(stream);
  return kOk;
}

int32_t NANDDelete_HLE(uint32_t pathAddr) {
  const std::optional<fs::path> host = HostPathOf(pathAddr);
  if (!host) return kInvalid;
  if (!PathExists(*host)) return kNotFound;
  if (!MayWriteNand("NANDDelete", *host)) return kAccessDenied;
  // A folder that still has entries cannot be removed this way and answers kHostFailure.
  return NandRemove(*host) ? kOk : kHostFailure;
}

int32_t NANDCreateDir_HLE(uint32_t pathAddr, uint32_t, uint32_t) {
  const std::optional<fs::path> host = HostPathOf(pathAddr);
  if (!host) return kInvalid;
  // An existing folder is a success even when writing is not permitted, because nothing has to
  // change. What the next test finds is therefore something other than a folder.
  if (IsDirectory(*host)) return kOk;
  if (PathExists(*host)) return kExists;
  if (!MayWriteNand("NANDCreateDir", *host)) return kAccessDenied;
  return CreateDirectoryPath(*host) ? kOk : kHostFailure;
}

int32_t NANDGetStatus_HLE(uint32_t pathAddr, uint32_t statusOut) {
  const std::optional<fs::path> host = HostPathOf(pathAddr);
  // All 8 bytes are checked up front, so the two stores below need no test of their own.
  if (!host || Memory::CheckedGuestRange(statusOut, 8) == nullptr) return kInvalid;
  if (!PathExists(*host)) return kNotFound;
  StoreWord(statusOut, 0);
  StoreWord(statusOut + 4, 0);
  return kOk;
}

int32_t NANDGetType_HLE(uint32_t pathAddr, uint32_t typeOut) {
  const std::optional<fs::path> host = HostPathOf(pathAddr);
  if (!host || Memory::CheckedGuestRange(typeOut, 1) == nullptr) return kInvalid;
  if (!PathExists(*host)) return kNotFound;
  // Writes a single byte: 2 for a folder, 1 for anything else that exists.
  Memory::Write8(typeOut, IsDirectory(*host) ? 2 : 1);
  return kOk;
}
