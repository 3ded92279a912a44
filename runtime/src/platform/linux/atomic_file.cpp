// Linux atomic replacement: a temporary file in the same folder, fsync, rename, fsync of the folder. The writer
// holds an exclusive flock on its temporary file until it is renamed or removed, so that another process clearing
// leftovers takes only those whose writer has died.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>

#include "platform/durable_file.h"

namespace platform {
namespace {
constexpr std::string_view kTemporaryMark = ".tmp";
constexpr size_t kTemporaryDigits = 12;

std::filesystem::path TemporaryNameFor(const std::filesystem::path& target, std::mt19937_64& random) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix(kTemporaryMark);
  uint64_t bits = random();
  for (size_t i = 0; i < kTemporaryDigits; ++i, bits >>= 4) suffix += kDigits[bits & 0xF];
  std::filesystem::path name = target;
  name += suffix;
  return name;
}

// Whether name is the target's name followed by a temporary suffix of TemporaryNameFor.
bool IsTemporaryNameOf(std::string_view name, std::string_view targetName) {
  if (!name.starts_with(targetName)) return false;
  name.remove_prefix(targetName.size());
  if (!name.starts_with(kTemporaryMark) || name.size() != kTemporaryMark.size() + kTemporaryDigits) return false;
  name.remove_prefix(kTemporaryMark.size());
  return name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}
// Whether path names the file open on descriptor.
bool NameLeadsTo(const std::filesystem::path& path, int descriptor) {
  struct stat named{};
  struct stat open{};
  return stat(path.c_str(), &named) == 0 && fstat(descriptor, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

// Removes a leftover temporary file unless its writer still holds it; the lock is kept until the name is gone.
void RemoveUnlessHeld(const std::filesystem::path& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return;
  if (flock(descriptor, LOCK_EX | LOCK_NB) == 0 && NameLeadsTo(path, descriptor)) unlink(path.c_str());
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
    if (descriptor < 0) {
      if (errno != EEXIST) {
        *error = errno;
        return false;
      }
      continue;
    }
    // Between the create and the lock a leftover sweep may have taken the new file for a dead writer's: then
    // the name no longer leads to it, and another name is tried.
    if (flock(descriptor, LOCK_EX) != 0 || !NameLeadsTo(candidate, descriptor)) {
      close(descriptor);
      continue;
    }
    descriptor_ = descriptor;
    temporary_ = candidate;
    struct stat existing{};
    if (stat(target.c_str(), &existing) == 0) fchmod(descriptor_, existing.st_mode & 07777);
    return true;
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
  // Renamed while still locked, so that no sweep of leftovers can take the file first; once synced, closing it
  // cannot lose its data.
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    *error = errno;
    return false;
  }
  temporary_.clear();
  close(descriptor_);
  descriptor_ = -1;
  // The rename is done; a folder that cannot be synced only weakens its durability.
  SyncDirectory(target_.parent_path().empty() ? "." : target_.parent_path(), nullptr);
  return true;
}

bool ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, int* error) {
  StagedFile staged;
  return staged.Open(target, error) && staged.Write(bytes, error) && staged.Commit(error);
}

void RemoveStagedLeftovers(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const std::string targetName = target.filename().string();
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code ignored;
    if (IsTemporaryNameOf(entry->path().filename().string(), targetName) && entry->is_regular_file(ignored)) {
      RemoveUnlessHeld(entry->path());
    }
  }
}
}  // namespace platform
