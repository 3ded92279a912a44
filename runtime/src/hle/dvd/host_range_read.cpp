// Host file range reads for the DVD replacements.
#include "hle/dvd/host_range_read.h"

#include <fstream>

namespace DvdReadContract {
// Reads an exact byte range of a host file and reports a failure as an enum value that can be
// turned into text. The range is checked against the file size before a buffer is allocated, and
// the caller's vector is replaced only after a complete read.
const char* FailureText(HostReadFailure failure) {
  switch (failure) {
    case HostReadFailure::None:
      return "no error";
    case HostReadFailure::Missing:
      return "host file is missing or cannot be opened";
    case HostReadFailure::OutOfRange:
      return "read offset is outside the host file";
    case HostReadFailure::ShortRange:
      return "host file did not contain the complete requested range";
  }
  return "unknown host read error";
}

bool ReadExact(const std::filesystem::path& hostPath, uint64_t offset, uint32_t length, std::vector<uint8_t>& bytes,
               HostReadFailure& failure) {
  failure = HostReadFailure::None;
  // Opening at the end lets tellg give the file size.
  std::ifstream file(hostPath, std::ios::binary | std::ios::ate);
  if (!file) {
    failure = HostReadFailure::Missing;
    return false;
  }
  const std::streamoff end = file.tellg();
  if (end < 0 || offset >= static_cast<uint64_t>(end)) {
    failure = HostReadFailure::OutOfRange;
    return false;
  }
  // The offset is below the end here, so the subtraction cannot wrap. At offset 90 of a 100-byte
  // file, 10 bytes pass and 11 do not.
  if (static_cast<uint64_t>(end) - offset < length) {
    failure = HostReadFailure::ShortRange;
    return false;
  }
  std::vector<uint8_t> buffer(length, 0);
  if (!file.seekg(static_cast<std::streamoff>(offset))) {
    failure = HostReadFailure::OutOfRange;
    return false;
  }
  if (length > 0 && !file.read(reinterpret_cast<char*>(buffer.data()), length)) {
    failure = HostReadFailure::ShortRange;
    return false;
  }
  bytes = std::move(buffer);
  return true;
}
}  // namespace DvdReadContract
