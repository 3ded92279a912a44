// The few host file-system calls of the NAND replacements; errors show in the results only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

// An empty path never opens. A stream that may write is unbuffered, so each write's count is what reached the
// file and a failure shows at the write that caused it.
std::FILE* NandFopen(const std::filesystem::path& path, const char* mode);
// A file or an empty folder; true only when something was removed.
bool NandRemove(const std::filesystem::path& path);
bool NandRename(const std::filesystem::path& from, const std::filesystem::path& to);
// False when the path has no parent part; missing folders are created, errors ignored.
bool CreateParentDirectories(const std::filesystem::path& path);
// True for an empty path, or when the folder exists afterwards.
bool CreateDirectoryPath(const std::filesystem::path& path);
bool PathExists(const std::filesystem::path& path);
// Whether anything has the name, a link included, also one that leads nowhere.
bool NameExists(const std::filesystem::path& path);
bool IsDirectory(const std::filesystem::path& path);
// 1 from the current position, 2 from the end, anything else from the start.
int NandSeekOrigin(int32_t whence);

struct NandFileExtent {
  uint32_t position;
  uint32_t size;
};
// The stream's position and size; the position is left where it was.
NandFileExtent NandProbeFileExtent(std::FILE* stream);
