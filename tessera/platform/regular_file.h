// Reading a small file that must be a regular file: a folder, a FIFO or a device in its place is refused without
// blocking on it, and no more than a given number of bytes is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessera::platform {
struct RegularFileRead {
  enum class Status { Read, Missing, NotRegular, Failed };
  Status status = Status::Failed;
  std::vector<uint8_t> bytes;  // when Read: the file's first maxBytes bytes at most
  uint64_t fileBytes = 0;      // when Read: the file's size at the open (or what was read, if it grew since)
  int error = 0;               // the OS error code when Failed
};

// Links are followed; what they lead to must be a regular file.
RegularFileRead read_regular_file(const std::filesystem::path& path, size_t maxBytes);
// Why a read that is not Read gave nothing, for a message after the file's name: "is not a regular file".
std::string unread_reason(const RegularFileRead& read);
}  // namespace tessera::platform
