// Linux: open(2) with O_NONBLOCK so a FIFO or a device cannot stall the open, fstat(2) before any read.
#include "tessera/platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessera::platform {
namespace {
RegularFileRead Failure(int error) {
  RegularFileRead read;
  read.status = error == ENOENT || error == ENOTDIR ? RegularFileRead::Status::Missing : RegularFileRead::Status::Failed;
  read.error = error;
  return read;
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

RegularFileRead read_regular_file(const std::filesystem::path& path, size_t maxBytes) {
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return Failure(errno);
  struct stat status{};
  if (::fstat(file.fd, &status) != 0) return Failure(errno);
  if (!S_ISREG(status.st_mode)) {
    RegularFileRead read;
    read.status = RegularFileRead::Status::NotRegular;
    return read;
  }
  RegularFileRead read;
  read.status = RegularFileRead::Status::Read;
  // The size is only a hint: the file may grow or shrink while it is read.
  const auto statedBytes = static_cast<uint64_t>(std::max<off_t>(status.st_size, 0));
  read.bytes.resize(std::min<uint64_t>(statedBytes, maxBytes));
  size_t filled = 0;
  for (;;) {
    if (filled == read.bytes.size()) {
      if (filled == maxBytes) break;
      read.bytes.resize(std::min<size_t>(maxBytes, filled + 65536));
    }
    const ssize_t count = ::read(file.fd, read.bytes.data() + filled, read.bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Failure(errno);
    if (count == 0) break;
    filled += static_cast<size_t>(count);
  }
  read.bytes.resize(filled);
  read.fileBytes = std::max<uint64_t>(statedBytes, filled);
  return read;
}

std::string unread_reason(const RegularFileRead& read) {
  switch (read.status) {
    case RegularFileRead::Status::Read: return "was read";
    case RegularFileRead::Status::Missing: return "does not exist";
    case RegularFileRead::Status::NotRegular: return "is not a regular file";
    case RegularFileRead::Status::Failed: break;
  }
  return std::string("cannot be read (") + std::strerror(read.error) + ")";
}
}  // namespace tessera::platform
