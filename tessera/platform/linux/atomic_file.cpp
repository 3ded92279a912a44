// Linux atomic replacement: a file created beside the target, written, fsynced and renamed over it.
#include "tessera/platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tessera::platform {
namespace {
// Closes the descriptor and removes the name unless the rename took it.
struct Staging {
  std::string name;
  int descriptor = -1;
  ~Staging() {
    if (descriptor >= 0) close(descriptor);
    if (!name.empty()) unlink(name.c_str());
  }
};

bool Fail(int* error) {
  *error = errno;
  return false;
}
}  // namespace

bool replace_file_contents(const std::filesystem::path& target, std::span<const uint8_t> bytes, int* error) {
  Staging staged;
  // One writer per process and target: the process id keeps two copies of the program apart.
  staged.name = target.string() + ".tmp" + std::to_string(getpid());
  // What a crashed writer left at the name (or a link put there) is removed, never opened.
  unlink(staged.name.c_str());
  staged.descriptor = open(staged.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (staged.descriptor < 0) {
    staged.name.clear();
    return Fail(error);
  }
  while (!bytes.empty()) {
    const ssize_t written = write(staged.descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return Fail(error);
    }
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  if (fsync(staged.descriptor) != 0 || rename(staged.name.c_str(), target.c_str()) != 0) return Fail(error);
  staged.name.clear();
  // The rename is done; a folder that cannot be synced only weakens its durability.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return true;
}
}  // namespace tessera::platform
