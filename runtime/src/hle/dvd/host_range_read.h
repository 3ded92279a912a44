// Exact reads of a byte range of a host file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace DvdReadContract {
enum class HostReadFailure : uint8_t {
  None = 0,
  Missing = 1,     // the file is missing or cannot be opened
  OutOfRange = 2,  // the offset is not inside the file, or seeking failed
  ShortRange = 3,  // fewer bytes than requested are available or were read
};

const char* FailureText(HostReadFailure failure);

// Reads exactly `length` bytes at `offset`; an offset at or past the end fails even for length 0.
// Opens and closes the file on every call.
bool ReadExact(const std::filesystem::path& hostPath, uint64_t offset, uint32_t length, std::vector<uint8_t>& bytes,
               HostReadFailure& failure);
}  // namespace DvdReadContract
