// The guest side of the NAND replacements: path texts and the file-info record, range-checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace NandGuest {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kAccessDenied = -1;
inline constexpr int32_t kExists = -6;
inline constexpr int32_t kInvalid = -8;
inline constexpr int32_t kNotFound = -12;
inline constexpr int32_t kHostFailure = -64;

// Longer guest paths are refused as invalid; the console's own limit is 64 bytes.
inline constexpr uint32_t kMaxGuestPathBytes = 1024;

// The path text at a guest address; empty for 0, an unmapped byte or a missing NUL.
std::optional<std::string> ReadPath(uint32_t guestAddr);

// The guest's file-info record: descriptor at +0, access type at +136, open state at +138.
class FileInfo {
 public:
  enum State : uint8_t { kOpen = 1, kClosed = 2, kSafeOpen = 3, kSafeClosed = 4, kSafeOpen2 = 5, kSafeClosed2 = 6 };

  // Empty for 0 or a record that does not lie in guest memory.
  static std::optional<FileInfo> At(uint32_t guestAddr);

  int32_t Fd() const;
  uint8_t OpenState() const;
  void SetOpened(int32_t fd, uint8_t state) const;
  void SetState(uint8_t state) const;
  void SetAccessType(uint8_t accessType) const;
  uint32_t address() const { return guestAddr_; }

 private:
  explicit FileInfo(uint32_t guestAddr) : guestAddr_(guestAddr) {}
  uint32_t guestAddr_;
};

// Stores a u32 when the 4 bytes are mapped.
bool StoreWord(uint32_t guestAddr, uint32_t value);
}  // namespace NandGuest
