// Durable writes and atomic replacement on Linux: fflush + fsync, rename(2) / renameat2(2), fsync of the folder.
#include "platform/durable_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {
bool Fail(int* error, int code) {
  if (error != nullptr) *error = code;
  return false;
}

std::filesystem::path ParentOrCurrent(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}
}  // namespace

bool FlushFileToStorage(std::FILE* stream, int* error) {
  if (stream == nullptr) return Fail(error, EBADF);
  if (std::fflush(stream) != 0) return Fail(error, errno);
  const int fd = ::fileno(stream);
  if (fd < 0) return Fail(error, EBADF);
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return Fail(error, errno);
  }
  return true;
}

bool SyncDirectory(const std::filesystem::path& directory, int* error) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(error, errno);
  int result = 0;
  while ((result = ::fsync(fd)) != 0 && errno == EINTR) {
  }
  const int syncError = result != 0 ? errno : 0;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename itself has happened then.
  if (syncError != 0 && syncError != EINVAL && syncError != ENOTSUP) return Fail(error, syncError);
  return true;
}

bool ReplaceFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target, int* error) {
  if (::rename(source.c_str(), target.c_str()) != 0) return Fail(error, errno);
  SyncDirectory(ParentOrCurrent(target), nullptr);
  return true;
}

bool MoveNoReplace(const std::filesystem::path& source, const std::filesystem::path& target, int* error) {
  if (::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    const int code = errno;
    if (code != EINVAL && code != ENOSYS) return Fail(error, code);
    // No RENAME_NOREPLACE on this file system: a hard link refuses an existing name (files only).
    if (::link(source.c_str(), target.c_str()) != 0) return Fail(error, errno);
    ::unlink(source.c_str());
  }
  SyncDirectory(ParentOrCurrent(target), nullptr);
  if (ParentOrCurrent(source) != ParentOrCurrent(target)) SyncDirectory(ParentOrCurrent(source), nullptr);
  return true;
}

std::string ErrorText(int error) { return std::strerror(error); }
}  // namespace platform
