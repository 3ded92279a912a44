// Durable writes and atomic replacement of host files: data reaches stable storage before a file is
// published, and a published name always holds a complete file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace platform {
// Writes the stream's buffers out and commits the file's data to the storage device. error: the OS error code.
bool FlushFileToStorage(std::FILE* stream, int* error);
// Commits a folder's entries (a rename or a new name in it) to the storage device.
bool SyncDirectory(const std::filesystem::path& directory, int* error);
// Replaces target by source in one step (both in the same folder); on failure target is unchanged. The folder
// is then synced as well as the file system allows: once the rename happened the result is true.
bool ReplaceFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target, int* error);
// Moves source (a file or a folder) to target only when target does not exist yet; folders synced as above.
bool MoveNoReplace(const std::filesystem::path& source, const std::filesystem::path& target, int* error);
// The OS's text for an error code.
std::string ErrorText(int error);
}  // namespace platform
