// Folder walks over openat, fdopendir and fstatat: one path component per lookup instead of the whole path.
#include "platform/directory_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {
// Owns the listing of a folder opened by `fd` (negative: the open failed, with errno set).
class Folder {
 public:
  explicit Folder(int fd) : dir_(fd >= 0 ? fdopendir(fd) : nullptr), error_(dir_ == nullptr ? errno : 0) {
    if (fd >= 0 && dir_ == nullptr) close(fd);
  }
  ~Folder() {
    if (dir_ != nullptr) closedir(dir_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  DIR* get() const { return dir_; }
  int error() const { return error_; }  // the OS error code when there is no listing

 private:
  DIR* dir_;
  int error_;
};

bool IsDotOrDotDot(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// Walks the open folder `folder`; `relative` holds its path below the root (empty for the root) and is restored
// before returning. Returns 0 or the error that ends the walk.
int WalkFolder(DIR* folder, std::string& relative, bool recursive,
               const std::function<void(const WalkedEntry&)>& visit) {
  const int fd = dirfd(folder);
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(folder);
    if (entry == nullptr) return errno;
    if (IsDotOrDotDot(entry->d_name)) continue;
    const size_t folderLength = relative.size();
    if (!relative.empty()) relative += '/';
    relative += entry->d_name;

    bool isLink = entry->d_type == DT_LNK;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat own {};
      if (fstatat(fd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
        isLink = S_ISLNK(own.st_mode);
        isFolder = S_ISDIR(own.st_mode);
      }
    }
    WalkedEntry walked{relative, isLink, false, 0};
    if (!isFolder) {
      struct stat target {};
      if (fstatat(fd, entry->d_name, &target, 0) == 0 && S_ISREG(target.st_mode)) {
        walked.isRegularFile = true;
        walked.byteCount = static_cast<uint64_t>(target.st_size);
      }
    }
    visit(walked);
    if (recursive && isFolder) {
      const Folder child(openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child.get() != nullptr) {
        if (const int error = WalkFolder(child.get(), relative, recursive, visit); error != 0) return error;
      } else if (child.error() != EACCES) {
        return child.error();
      }
    }
    relative.resize(folderLength);
  }
}
}  // namespace

int WalkDirectoryTree(const std::string& root, bool recursive, const std::function<void(const WalkedEntry&)>& visit,
                      int* stopError) {
  *stopError = 0;
  const Folder folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() == nullptr) return folder.error() == EACCES ? 0 : folder.error();
  std::string relative;
  *stopError = WalkFolder(folder.get(), relative, recursive, visit);
  return 0;
}
}  // namespace platform
