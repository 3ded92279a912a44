// File-info, absolute and low-level DVD reads.
#include "hle/dvd/dvd_reads.h"

#include <algorithm>
#include <string>
#include <vector>

#include "config/config_paths.h"
#include "hle/dvd/dvd_guest_transfer.h"
#include "hle/dvd/dvd_init.h"
#include "hle/dvd/host_range_read.h"
#include "hle/dvd/dvd_read_errors.h"
#include "hle/dvd/dvd_root.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
// Serves guest disc reads from host files. A read turns its position into a published extent,
// takes the file record from it, checks range and destination, and copies through TransferToGuest.
// File-info reads are clipped at the end of the file, while absolute and low-level reads refuse a
// range that does not fit. The reads that take a callback finish the transfer first, then run the
// callback, then empty the guest's queues whatever the result.
constexpr uint32_t kDiscHeaderBytes = 32;

// Reads the resolved range and copies it into guest RAM; the failure text otherwise.
const char* TransferToGuest(const DVDFileEntry& record, uint64_t offsetInFile, uint32_t length, uint32_t dst) {
  std::vector<uint8_t> bytes;
  DvdReadContract::HostReadFailure failure;
  // The whole range goes into a host buffer before the first guest store, so a failed host read
  // leaves the guest's destination untouched.
  if (!DvdReadContract::ReadExact(record.hostPath, offsetInFile, length, bytes, failure)) {
    return DvdReadContract::FailureText(failure);
  }
  CopyToGuestAsDma(dst, bytes, length);
  return nullptr;
}

std::optional<uint64_t> ReadStartPosition(uint32_t fileInfo) {
  if (!Memory::Contains(fileInfo + kFileInfoStartWordOffset, 4)) return std::nullopt;
  try {
    // Widened before the multiplication: word offset 0x40000000 gives 0x100000000, which would
    // wrap to 0 in 32 bits.
    return uint64_t{Memory::Read32(fileInfo + kFileInfoStartWordOffset)} * 4;
  } catch (const Memory::AccessViolation&) {
    return std::nullopt;
  }
}
}  // namespace

// Each check relies on the ones before it: position, extent, record, signs, range, destination.
// Reordering them could use a null extent or convert a negative number to a huge unsigned one.
int32_t DvdReadPrio(DvdDisc& disc, uint32_t fileInfo, uint32_t dst, int32_t length, int32_t offset) {
  const uint32_t loggedLength = static_cast<uint32_t>(std::max(length, 0));
  const std::optional<uint64_t> position = ReadStartPosition(fileInfo);
  if (!position) {
    DvdReadFatal(disc, fileInfo, "<invalid DVD file info>", offset, loggedLength,
                 "DVD file info is outside guest memory");
    return kDvdReadFailed;
  }
  const PublishedExtent* extent = disc.ExtentAt(*position);
  if (extent == nullptr) {
    DvdReadFatal(disc, fileInfo, "<unresolved DVD file handle>", offset, loggedLength,
                 "DVD file info does not reference a published FST extent");
    return kDvdReadFailed;
  }
  const DVDFileEntry& record = disc.index.fileEntries[static_cast<size_t>(extent->index)];
  const std::string hostText = HostPathText(record.hostPath);
  // Tested after the lookup so that the report can name the host file.
  if (length < 0 || offset < 0) {
    DvdReadFatal(disc, fileInfo, hostText, offset, loggedLength, "negative DVD read offset or length");
    return kDvdReadFailed;
  }
  // The file info may point inside an extent, not just at its start. With an extent at 0x1000,
  // start word 0x410 is byte 0x1040, and offset 0x20 gives 0x60 in the file.
  const uint64_t positionInFile = (*position - extent->start) + static_cast<uint64_t>(offset);
  // An offset equal to the size fails too. An empty file therefore fails at offset 0, although its
  // extent covers one byte.
  if (positionInFile >= record.size) {
    DvdReadFatal(disc, fileInfo, hostText, offset, loggedLength, "read offset is outside the indexed DVD file");
    return kDvdReadFailed;
  }
  // Clips to what is left: size 100, position 90 and length 32 give 10. The minimum is taken in 64
  // bits.
  const auto count =
      static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(length), record.size - positionInFile));
  // A zero-length read gets past this test with any destination.
  if (count > 0 && !Memory::Contains(dst, count)) {
    DvdReadFatal(disc, fileInfo, hostText, offset, count, "DVD read destination is outside guest memory");
    return kDvdReadFailed;
  }
  if (const char* failure = TransferToGuest(record, positionInFile, count, dst)) {
    DvdReadFatal(disc, fileInfo, hostText, offset, count, failure);
    return kDvdReadFailed;
  }
  Memory::Write32(fileInfo + kTransferredSizeOffset, count);
  Memory::Write32(fileInfo + kCommandStateOffset, 0);
  CompleteDvdCancelState();
  // The count never exceeds the non-negative `length`, so the cast cannot turn it into a negative
  // result.
  return static_cast<int32_t>(count);
}

bool DvdReadAsyncPrio(DvdDisc& disc, uint32_t fileInfo, uint32_t dst, int32_t length, int32_t offset,
                      uint32_t callback) {
  const int32_t result = DvdReadPrio(disc, fileInfo, dst, length, offset);
  // Runs on failure as well, with -3 arriving in r3 as 0xFFFFFFFD.
  CallGuestCallback(callback, static_cast<uint32_t>(result), fileInfo);
  // DvdReadPrio does this only on success; here it also covers a failed read and whatever the
  // callback changed.
  CompleteDvdCancelState();
  return result >= 0;
}

std::optional<AbsReadResult> ResolveAbsRead(DvdDisc& disc, uint32_t discOffset, uint32_t length) {
  // Returns at once when the disc is ready. During a nested call the extents may not be built yet,
  // and the lookup then finds nothing.
  InitializeDvd(disc, GetDvdRoot, RuntimeRiivolution::Overlays());
  // The byte reading wins whenever it hits an extent. Offset 0x1000 is tried as byte 0x1000, and
  // only if no extent holds that, as word 0x1000, which is byte 0x4000.
  uint64_t position = discOffset;
  const PublishedExtent* extent = disc.ExtentAt(position);
  if (extent == nullptr) {
    position = uint64_t{discOffset} * 4;
    extent = disc.ExtentAt(position);
  }
  if (extent == nullptr) return std::nullopt;
  const DVDFileEntry& record = disc.index.fileEntries[static_cast<size_t>(extent->index)];
  const auto offsetInFile = static_cast<uint32_t>(position - extent->start);
  // The minimum keeps the unsigned subtraction from wrapping when the offset lies past the size.
  const uint32_t rest = record.size - std::min(record.size, offsetInFile);
  // The length may come back shorter than asked, and callers compare the two to detect a range
  // that runs over. The record pointer refers into fileEntries and is valid only while that vector
  // is unchanged.
  return AbsReadResult{&record, offsetInFile, length == 0 ? rest : std::min(length, rest)};
}

bool DvdReadAbsAsyncPrio(DvdDisc& disc, uint32_t commandBlock, uint32_t dst, int32_t length, uint32_t discOffset,
                         uint32_t callback) {
  // The lambda gathers the early exits into one result, so the callback below runs once for a
  // failure as for a success.
  const int32_t result = [&]() -> int32_t {
    if (length < 0) {
      DvdReadFatal(disc, commandBlock, "<unmapped DVD offset>", discOffset, 0, "negative absolute DVD read length");
      return kDvdReadFailed;
    }
    const auto requested = static_cast<uint32_t>(length);
    const std::optional<AbsReadResult> resolved = ResolveAbsRead(disc, discOffset, requested);
    if (!resolved) {
      DvdReadFatal(disc, commandBlock, "<unmapped DVD offset>", discOffset, requested,
                   "absolute DVD read offset is not mapped to a host file");
      return kDvdReadFailed;
    }
    const std::string hostText = HostPathText(resolved->record->hostPath);
    // A request of 0 means the rest of the file, so its resolved length is allowed to differ.
    if (requested != 0 && resolved->length != requested) {
      DvdReadFatal(disc, commandBlock, hostText, resolved->offsetInFile, requested,
                   "requested range extends beyond the indexed DVD file");
      return kDvdReadFailed;
    }
    if (!Memory::Contains(dst, resolved->length)) {
      DvdReadFatal(disc, commandBlock, hostText, resolved->offsetInFile, requested,
                   "DVD read destination is outside guest memory");
      return kDvdReadFailed;
    }
    if (const char* failure = TransferToGuest(*resolved->record, resolved->offsetInFile, resolved->length, dst)) {
      DvdReadFatal(disc, commandBlock, hostText, resolved->offsetInFile, resolved->length, failure);
      return kDvdReadFailed;
    }
    // Stored before the callback runs, so the callback finds the block already filled in.
    StoreCommandResult(commandBlock, 0, resolved->length);
    return static_cast<int32_t>(resolved->length);
  }();
  CallGuestCallback(callback, static_cast<uint32_t>(result), commandBlock);
  CompleteDvdCancelState();
  return result >= 0;
}

bool DvdLowRead(DvdDisc& disc, uint32_t dst, uint32_t length, uint32_t discOffset, uint32_t callback) {
  const bool succeeded = [&] {
    // Succeeds without a lookup or a destination check. It must stay ahead of ResolveAbsRead,
    // which would take 0 as the rest of the file.
    if (length == 0) return true;
    // Answered from the game code alone, without a host file or an initialised disc. A shorter
    // read at offset 0 falls through to the ordinary lookup.
    if (discOffset == 0 && length >= kDiscHeaderBytes) {
      if (!Memory::Contains(dst, length)) {
        ReportDvdReadError(disc, "<synthetic disc header>", 0, length, "DVD read destination is outside guest memory");
        return false;
      }
      GxAnnounceGuestRamDmaWrite(dst, length);
      Memory::Write32(dst, CurrentDiscGameCode());
      Memory::Write8(dst + 4, '0');
      Memory::Write8(dst + 5, '1');
      GxNotifyGuestRamDmaWrite(dst, length);
      return true;
    }
    const std::optional<AbsReadResult> resolved = ResolveAbsRead(disc, discOffset, length);
    if (!resolved) {
      ReportDvdReadError(disc, "<unmapped DVD offset>", discOffset, length,
                         "absolute DVD read offset is not mapped to a host file");
      return false;
    }
    const std::string hostText = HostPathText(resolved->record->hostPath);
    const char* failure = nullptr;
    // The first failing test supplies the reason, and the transfer runs only when both pass. There
    // is no command block here, so a failure shows only in the report, the callback value and the
    // return value.
    if (resolved->length != length) {
      failure = "requested range extends beyond the indexed DVD file";
    } else if (!Memory::Contains(dst, length)) {
      failure = "DVD read destination is outside guest memory";
    } else {
      failure = TransferToGuest(*resolved->record, resolved->offsetInFile, length, dst);
    }
    if (failure != nullptr) ReportDvdReadError(disc, hostText, resolved->offsetInFile, length, failure);
    return failure == nullptr;
  }();
  CallGuestCallback(callback, succeeded ? kLowTransferComplete : kLowTransferError, std::nullopt);
  CompleteDvdCancelState();
  return succeeded;
}
