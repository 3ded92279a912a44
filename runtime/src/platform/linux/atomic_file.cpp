// Linux atomic replacement: a temporary file in the same folder, fsync, rename, fsync of the folder.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace platform {
namespace {
std::filesystem::path TemporaryNameFor(const std::filesystem::path& target, std::mt19937_64& random) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix = ".tmp";
  uint64_t bits = random();
  for (int i = 0; i < 12; ++i, bits >>= 4) suffix += kDigits[bits & 0xF];
  std::filesystem::path name = target;
  name += suffix;
  return name;
}

void SyncFolder(const std::filesystem::path& folder) {
  const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  // The rename is done; a folder that cannot be synced only weakens its durability.
  fsync(descriptor);
  close(descriptor);
}
}  // namespace

StagedFile::~StagedFile() { Discard(); }

void StagedFile::Discard() {
  if (descriptor_ >= 0) {
    close(descriptor_);
    descriptor_ = -1;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool StagedFile::Open(const std::filesystem::path& target, int* error) {
  Discard();
  target_ = target;
  std::random_device seed;
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed() ^ static_cast<uint64_t>(getpid()));
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path candidate = TemporaryNameFor(target, random);
    const int descriptor = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      descriptor_ = descriptor;
      temporary_ = candidate;
      struct stat existing{};
      if (stat(target.c_str(), &existing) == 0) fchmod(descriptor_, existing.st_mode & 07777);
      return true;
    }
    if (errno != EEXIST) {
      *error = errno;
      return false;
    }
  }
  *error = EEXIST;
  return false;
}

bool StagedFile::Write(std::string_view bytes, int* error) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      *error = written < 0 ? errno : EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool StagedFile::Commit(int* error) {
  if (fsync(descriptor_) != 0) {
    *error = errno;
    return false;
  }
  const int descriptor = descriptor_;
  descriptor_ = -1;
  if (close(descriptor) != 0) {
    *error = errno;
    return false;
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    *error = errno;
    return false;
  }
  temporary_.clear();
  SyncFolder(target_.parent_path());
  return true;
}

bool ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, int* error) {
  StagedFile staged;
  return staged.Open(target, error) && staged.Write(bytes, error) && staged.Commit(error);
}
}  // namespace platform
