// Linux: open(2) with O_NONBLOCK so a FIFO or device cannot stall the open, fstat(2) before any read.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {
RegularFileRead Failure(int error) {
  return {error == ENOENT ? RegularFileRead::Status::Missing : RegularFileRead::Status::Failed, {}, error};
}
}  // namespace

RegularFileRead ReadRegularFile(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return Failure(errno);
  struct stat status{};
  if (::fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    return Failure(error);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return {RegularFileRead::Status::NotRegular, {}, 0};
  }
  RegularFileRead result{RegularFileRead::Status::Read, {}, 0};
  // The size is only a hint: the file may grow or shrink while it is read.
  result.bytes.reserve(static_cast<size_t>(std::min<off_t>(status.st_size, off_t{1} << 20)));
  char chunk[65536];
  for (;;) {
    const ssize_t count = ::read(descriptor, chunk, sizeof(chunk));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      result = Failure(errno);
      break;
    }
    if (count == 0) break;
    result.bytes.append(chunk, static_cast<size_t>(count));
  }
  ::close(descriptor);
  return result;
}
}  // namespace platform
