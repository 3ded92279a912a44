// The table of open NAND descriptors.
#include "hle/nand/nand_descriptors.h"

#include "hle/nand/nand_log.h"

// Ties descriptor numbers to open host streams in one process-wide table, which the free functions
// at the end reach. Allocate adds an entry, Get lends a pointer to it, and Take removes it and
// passes the stream on. The mutex covers each table operation but not the use of a pointer that
// Get returned. That pointer survives other entries coming and going because std::map does not
// move its elements.
int32_t NandDescriptorTable::Allocate(const std::filesystem::path& path, std::FILE* file, int32_t mode) {
  std::lock_guard lock(mutex_);
  const std::optional<int32_t> fd = numbers_.Take();
  if (!fd) {
    if (numbers_.FirstRefusal()) {
      LogNandError("AllocateFd", "FAILED: every NAND descriptor number of this run has been used");
    }
    return kNoFd;
  }
  // An entry starts as a plain handle at position 0, without a real path or write error;
  // SetRealPath later marks it as a shadow.
  handles_.emplace(*fd, FileHandle{file, path, mode, 0, {}, 0});
  return *fd;
}

FileHandle* NandDescriptorTable::Get(int32_t fd) {
  std::lock_guard lock(mutex_);
  auto found = handles_.find(fd);
  return found != handles_.end() ? &found->second : nullptr;
}

void NandDescriptorTable::SetRealPath(int32_t fd, const std::filesystem::path& realPath) {
  std::lock_guard lock(mutex_);
  if (auto found = handles_.find(fd); found != handles_.end()) found->second.realPath = realPath;
}

std::optional<FileHandle> NandDescriptorTable::Take(int32_t fd) {
  std::lock_guard lock(mutex_);
  auto found = handles_.find(fd);
  if (found == handles_.end()) return std::nullopt;
  // Moved out first, since erase destroys the entry.
  FileHandle handle = std::move(found->second);
  handles_.erase(found);
  return handle;
}

void NandDescriptorTable::Close(int32_t fd) {
  // Take has released the lock by the time the stream is closed, so a slow flush does not block
  // the table. A second close of the same number finds no entry, so the stream is closed once.
  if (std::optional<FileHandle> handle = Take(fd)) std::fclose(handle->file);
}

bool NandDescriptorTable::IsPathOpen(const std::filesystem::path& path) {
  // Plain handles have an empty realPath, so an empty path would match them.
  if (path.empty()) return false;
  std::lock_guard lock(mutex_);
  for (const auto& [fd, handle] : handles_) {
    // Paths are compared by their text, not by the file on disk: "a/b" and "a/./b" count as
    // different.
    if (handle.path == path || handle.realPath == path) return true;
  }
  return false;
}

NandDescriptorTable& NandFileHandles() {
  static NandDescriptorTable table;
  return table;
}

int32_t AllocateFd(const std::filesystem::path& path, std::FILE* file, int32_t mode) {
  return NandFileHandles().Allocate(path, file, mode);
}
FileHandle* GetHandle(int32_t fd) { return NandFileHandles().Get(fd); }

FileHandle* GetOpenHandle(const char* tag, int32_t fd) {
  FileHandle* handle = GetHandle(fd);
  if (handle != nullptr && handle->file != nullptr) return handle;
  LogNandError(tag, "invalid fd=%d", fd);
  return nullptr;
}

void CloseFd(int32_t fd) { NandFileHandles().Close(fd); }
