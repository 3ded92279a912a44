// Writes through an open NAND descriptor.
#include "hle/nand/nand_file_write.h"

#include <cerrno>
#include <cstdio>

#include "config/config_paths.h"
#include "hle/nand/nand_descriptors.h"
#include "hle/nand/nand_log.h"
#include "platform/durable_file.h"

// Writes and flushes in one step, so an error that the host reports at the flush counts against
// this write. The first failure is kept in handle.writeError and logged; later ones leave both
// alone. The stream's error flag is cleared so that the next write is judged afresh.
uint32_t WriteNandFile(const char* tag, FileHandle& handle, const uint8_t* bytes, uint32_t byteCount) {
  errno = 0;
  const size_t written = std::fwrite(bytes, 1, byteCount, handle.file);
  const bool flushed = std::fflush(handle.file) == 0;
  if (written == byteCount && flushed && std::ferror(handle.file) == 0) return byteCount;
  const int error = errno != 0 ? errno : EIO;
  if (handle.writeError == 0) {
    handle.writeError = error;
    ReportNandWriteFailure(tag, handle.path, error);
  }
  std::clearerr(handle.file);
  return static_cast<uint32_t>(written);
}

void ReportNandWriteFailure(const char* tag, const std::filesystem::path& path, int error) {
  LogNandError(tag, "FAILED to write '%s': %s", HostPathText(path).c_str(), platform::ErrorText(error).c_str());
}
