// The guest side of the NAND replacements.
#include "hle/nand/nand_guest_args.h"

#include "memory/guest_buffer.h"
#include "memory/memory.h"

namespace NandGuest {
namespace FileInfoField {
// Gives the NAND calls access to guest memory. FileInfo holds just the guest address, and At
// checks the record's range once, so the accessors add their offsets without a further check.
constexpr uint32_t kFd = 0;
constexpr uint32_t kAccessType = 136;
constexpr uint32_t kOpenState = 138;
// 138 + 1 = 139 bytes: the check ends with the open state, the last field used here.
constexpr uint32_t kCheckedBytes = kOpenState + 1;
}  // namespace FileInfoField

std::optional<std::string> ReadPath(uint32_t guestAddr) {
  return Memory::ReadGuestString(guestAddr, kMaxGuestPathBytes);
}

std::optional<FileInfo> FileInfo::At(uint32_t guestAddr) {
  if (Memory::CheckedGuestRange(guestAddr, FileInfoField::kCheckedBytes) == nullptr) return std::nullopt;
  return FileInfo(guestAddr);
}

int32_t FileInfo::Fd() const { return static_cast<int32_t>(Memory::Read32(guestAddr_ + FileInfoField::kFd)); }
uint8_t FileInfo::OpenState() const { return Memory::Read8(guestAddr_ + FileInfoField::kOpenState); }
// Leaves the access type alone; SetAccessType stores that separately.
void FileInfo::SetOpened(int32_t fd, uint8_t state) const {
  Memory::Write32(guestAddr_ + FileInfoField::kFd, static_cast<uint32_t>(fd));
  Memory::Write8(guestAddr_ + FileInfoField::kOpenState, state);
}
void FileInfo::SetState(uint8_t state) const { Memory::Write8(guestAddr_ + FileInfoField::kOpenState, state); }
void FileInfo::SetAccessType(uint8_t accessType) const {
  Memory::Write8(guestAddr_ + FileInfoField::kAccessType, accessType);
}

// An unmapped address gives false with nothing written, so a caller can turn it into an error
// code.
bool StoreWord(uint32_t guestAddr, uint32_t value) {
  if (Memory::CheckedGuestRange(guestAddr, 4) == nullptr) return false;
  Memory::Write32(guestAddr, value);
  return true;
}
}  // namespace NandGuest
