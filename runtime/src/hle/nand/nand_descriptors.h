// The table of open NAND descriptors. Numbers count up from 100 and are never handed out twice in a run, so a
// record left holding a closed number reaches no other file. They keep to the NAND family's ranges
// (ios_descriptor_ranges.h), so a NAND descriptor is never routed to another device.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "hle/nand/ios_descriptor_ranges.h"

struct FileHandle {
  std::FILE* file;  // never null in the table
  std::filesystem::path path;  // the file opened: the shadow for a shadowed write
  int32_t mode;  // 1 read, 2 write, 3 read-write
  uint32_t position;
  std::filesystem::path realPath;  // the real file a shadow stands for; empty for a plain handle
  int writeError = 0;  // the OS error of the first failed write through the handle; 0 while none failed
};

class NandDescriptorTable {
 public:
  static constexpr int32_t kNoFd = -1;

  // The next number never handed out; kNoFd once every number is used, and the caller still owns the stream.
  int32_t Allocate(const std::filesystem::path& path, std::FILE* file, int32_t mode);
  // Null when absent. Guest thread only: the pointer stays valid until that descriptor is removed.
  FileHandle* Get(int32_t fd);
  void SetRealPath(int32_t fd, const std::filesystem::path& realPath);
  // Removes the entry and hands it over; the stream is the caller's to close.
  std::optional<FileHandle> Take(int32_t fd);
  // Closes the stream and removes the entry; an absent descriptor does nothing.
  void Close(int32_t fd);
  // Whether an open descriptor uses the path as its file or its real file.
  bool IsPathOpen(const std::filesystem::path& path);

 private:
  std::mutex mutex_;
  std::map<int32_t, FileHandle> handles_;
  IosDescriptorCounter numbers_{kNandDescriptors};
};

NandDescriptorTable& NandFileHandles();

int32_t AllocateFd(const std::filesystem::path& path, std::FILE* file, int32_t mode);
FileHandle* GetHandle(int32_t fd);
// The entry of fd when it has a stream; null after the line "invalid fd=%d" under tag otherwise.
FileHandle* GetOpenHandle(const char* tag, int32_t fd);
void CloseFd(int32_t fd);
