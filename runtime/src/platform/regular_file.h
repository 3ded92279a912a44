// Reading a whole file that must be a regular file: a folder, a FIFO or a device in its place is refused
// without blocking on it.
#pragma once

#include <filesystem>
#include <string>

namespace platform {
struct RegularFileRead {
  enum class Status { Read, Missing, NotRegular, Failed };
  Status status;
  std::string bytes;  // the file's contents when Read
  int error;          // the OS error code when Failed
};

RegularFileRead ReadRegularFile(const std::filesystem::path& path);
}  // namespace platform
