// Linux folder locks: flock on a descriptor of the folder itself, kept open (close-on-exec) for the process.
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {
struct HeldFolders {
  std::mutex mutex;
  std::vector<std::pair<dev_t, ino_t>> folders;  // their descriptors stay open until the process ends
};
HeldFolders& Held() {
  static HeldFolders held;
  return held;
}
}  // namespace

FolderLock LockFolderForProcess(const std::filesystem::path& folder, int* error) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat identity{};
  if (descriptor < 0 || fstat(descriptor, &identity) != 0) {
    *error = errno;
    if (descriptor >= 0) close(descriptor);
    return FolderLock::Unavailable;
  }
  HeldFolders& held = Held();
  std::lock_guard lock(held.mutex);
  // flock belongs to the open descriptor: a second one of this process would find the folder taken.
  for (const auto& [device, inode] : held.folders) {
    if (device == identity.st_dev && inode == identity.st_ino) {
      close(descriptor);
      return FolderLock::Held;
    }
  }
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    *error = errno;
    close(descriptor);
    return *error == EWOULDBLOCK ? FolderLock::InUse : FolderLock::Unavailable;
  }
  held.folders.emplace_back(identity.st_dev, identity.st_ino);
  return FolderLock::Held;
}
}  // namespace platform
