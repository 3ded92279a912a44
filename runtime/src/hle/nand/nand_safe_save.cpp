// Safe save: the safe open works on a shadow of an existing file and never creates or writes the real file;
// the safe close commits the shadow.
#include "config/config_paths.h"
#include "hle/nand/nand_api.h"
#include "hle/nand/nand_guest_args.h"
#include "hle/nand/nand_host_store.h"
#include "hle/nand/nand_log.h"
#include "hle/nand/nand_path.h"
#include "hle/nand/nand_shadow.h"

namespace fs = std::filesystem;
using namespace NandGuest;

// Implements the guest's safe open and safe close. The open checks the guest's arguments,
// translates the path, lets OpenNandHostFile work under kNandSafeOpenPolicy and stores the
// descriptor and the state kSafeOpen in the guest's file info. The close reads that state to
// choose its road: a plainly opened file goes to NANDClose_HLE, a safely opened one to
// CommitAndCloseFd, and other states get kOk with nothing done.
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
  // Stored before the open, so the guest's file info keeps the access type even when the open
  // fails.
  info->SetAccessType(static_cast<uint8_t>(accessType));
  const NandOpenResult opened = OpenNandHostFile(*path, host, static_cast<int32_t>(accessType), kNandSafeOpenPolicy);
  if (opened.status == NandOpenResult::Status::NoStream) {
    LogNandError("NANDSafeOpen", "FAILED to open '%s' for reading", HostPathText(host).c_str());
  }
  // The value has two meanings: the descriptor when the status is Opened, otherwise the result
  // code for the guest.
  if (opened.status != NandOpenResult::Status::Opened) return opened.value;
  info->SetOpened(opened.value, FileInfo::kSafeOpen);
  return kOk;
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
  // Changed only after a successful commit. Each of the two open states has its own closed state,
  // and closing again then ends at the check above with kOk.
  info->SetState(state == FileInfo::kSafeOpen ? FileInfo::kSafeClosed : FileInfo::kSafeClosed2);
  return kOk;
}
