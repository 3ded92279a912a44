// An exclusive lock on a folder that the process keeps until it ends, so that two running copies of the program
// never work in one folder at the same time. The lock goes with the process: one that is killed holds nothing.
#pragma once

#include <filesystem>

namespace platform {
enum class FolderLock {
  Held,         // this process holds the folder (taking it again in the same process is Held too)
  InUse,        // another running process holds it
  Unavailable,  // the folder cannot be opened or the system cannot lock it; error says why
};

FolderLock LockFolderForProcess(const std::filesystem::path& folder, int* error);
}  // namespace platform
