// Folder locks: one process holds a folder until it ends; another running process finds it in use.
#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/temp_folder.h"

namespace {
using platform::FolderLock;
using test_support::TempFolder;

// A child process that takes the folder, says what it got on a pipe and holds it until the pipe back closes.
class HoldingProcess {
 public:
  explicit HoldingProcess(const std::filesystem::path& folder) {
    int up[2];
    int down[2];
    if (pipe(up) != 0 || pipe(down) != 0) ADD_FAILURE() << "pipe";
    child_ = fork();
    if (child_ == 0) {
      close(up[0]);
      close(down[1]);
      int error = 0;
      const char got = static_cast<char>(platform::LockFolderForProcess(folder, &error));
      if (write(up[1], &got, 1) != 1) std::_Exit(2);
      char end = 0;
      while (read(down[0], &end, 1) > 0) {
      }
      std::_Exit(0);
    }
    close(up[1]);
    close(down[0]);
    release_ = down[1];
    char got = -1;
    if (read(up[0], &got, 1) == 1) got_ = static_cast<FolderLock>(got);
    close(up[0]);
  }
  ~HoldingProcess() { End(); }
  // Lets the child end and waits for it.
  void End() {
    if (child_ <= 0) return;
    close(release_);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = 0;
  }
  FolderLock got() const { return got_; }

 private:
  pid_t child_ = 0;
  int release_ = -1;
  FolderLock got_ = FolderLock::Unavailable;
};

TEST(FolderLock, IsHeldByOneProcessUntilItEnds) {
  TempFolder temp;
  const std::filesystem::path folder = temp / "NAND";
  std::filesystem::create_directories(folder);
  int error = 0;
  {
    HoldingProcess other(folder);
    ASSERT_EQ(other.got(), FolderLock::Held);
    EXPECT_EQ(platform::LockFolderForProcess(folder, &error), FolderLock::InUse);
    EXPECT_EQ(platform::LockFolderForProcess(temp / "." / "NAND", &error), FolderLock::InUse);
    other.End();
  }
  ASSERT_EQ(platform::LockFolderForProcess(folder, &error), FolderLock::Held) << "a process that ended holds nothing";
  EXPECT_EQ(platform::LockFolderForProcess(temp / "." / "NAND", &error), FolderLock::Held) << "taken again";
  EXPECT_EQ(platform::LockFolderForProcess(temp / "missing", &error), FolderLock::Unavailable);
  EXPECT_EQ(error, ENOENT);
}
}  // namespace
