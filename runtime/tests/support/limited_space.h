// A folder whose files run out of room, for tests of failed writes: a small tmpfs mounted over the folder, or,
// where mounting is refused, a file-size limit on the test process (writes past it fail with EFBIG).
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace test_support {
class LimitedSpace {
 public:
  enum class Kind { Tmpfs, FileSizeLimit };

  // For Tmpfs, available() is false when mounting is refused (no privilege).
  LimitedSpace(const std::filesystem::path& folder, Kind kind) : folder_(folder), kind_(kind) {
    std::filesystem::create_directories(folder_);
    if (kind_ == Kind::Tmpfs) {
      mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m") == 0;
    } else {
      ::getrlimit(RLIMIT_FSIZE, &savedLimit_);
      savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    }
  }
  LimitedSpace(const LimitedSpace&) = delete;
  LimitedSpace& operator=(const LimitedSpace&) = delete;
  ~LimitedSpace() {
    if (mounted_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
    } else if (kind_ == Kind::FileSizeLimit) {
      ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
      std::signal(SIGXFSZ, savedSignal_);
    }
  }

  bool available() const { return kind_ == Kind::FileSizeLimit || mounted_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The OS error of a write that finds no room.
  int fullError() const { return kind_ == Kind::Tmpfs ? ENOSPC : EFBIG; }

  // Leaves byteCount bytes (a multiple of 4096) of room: the tmpfs is filled up to that, or no file may grow
  // past byteCount bytes. Either way a shadow of a smaller file can be made, and its writes then run out.
  void LeaveRoom(uint64_t byteCount) {
    if (kind_ == Kind::FileSizeLimit) {
      rlimit limit = savedLimit_;
      limit.rlim_cur = byteCount;
      ::setrlimit(RLIMIT_FSIZE, &limit);
      return;
    }
    struct statvfs space{};
    ::statvfs(folder_.c_str(), &space);
    const uint64_t freeBytes = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
    std::ofstream filler(folder_ / "filler", std::ios::binary);
    filler << std::string(freeBytes - byteCount, 'f');
  }

 private:
  std::filesystem::path folder_;
  Kind kind_;
  bool mounted_ = false;
  rlimit savedLimit_{};
  void (*savedSignal_)(int) = SIG_DFL;
};

// Runs body(space) once for each kind, in a folder of its own below parent; a kind refused here is skipped.
template <typename Body>
void ForEachLimitedSpace(const std::filesystem::path& parent, Body body) {
  for (const LimitedSpace::Kind kind : {LimitedSpace::Kind::Tmpfs, LimitedSpace::Kind::FileSizeLimit}) {
    const bool tmpfs = kind == LimitedSpace::Kind::Tmpfs;
    SCOPED_TRACE(tmpfs ? "tmpfs" : "file-size limit");
    LimitedSpace space(parent / (tmpfs ? "tmpfs" : "limit"), kind);
    if (space.available()) body(space);
  }
}
}  // namespace test_support
