// Walking a folder tree through directory descriptors: every entry is looked at relative to its own folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {
struct WalkedEntry {
  std::string_view relativePath;  // below the walked root, "/"-separated; valid during the visit only
  bool isLink;                    // the entry itself is a symbolic link
  bool isRegularFile;             // after following links; false when that cannot be determined
  uint64_t byteCount;             // of a regular file
};

// Calls visit for the entries below `root` (into sub-folders when `recursive`), a folder before its contents. Never
// enters links to folders; a folder it may not open (the root included) is skipped. Returns 0, or the OS error code
// of a root that cannot be opened; a later failure (reading a folder, opening a sub-folder other than for want of
// permission) ends the walk with its code in *stopError.
int WalkDirectoryTree(const std::string& root, bool recursive, const std::function<void(const WalkedEntry&)>& visit,
                      int* stopError);
}  // namespace platform
