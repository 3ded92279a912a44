// Replacing a file's contents so that a crash at any moment leaves either the old or the new contents whole.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {
// A new file beside its target, written and synced, that takes the target's place only on Commit.
// Destroyed uncommitted, it removes its temporary file and leaves the target as it was.
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // Creates the temporary file in the target's folder, with the target's permissions when it exists.
  bool Open(const std::filesystem::path& target, int* error);
  bool Write(std::string_view bytes, int* error);
  // Syncs the data, renames the temporary file over the target and syncs the folder.
  bool Commit(int* error);
  const std::filesystem::path& TemporaryPath() const { return temporary_; }

 private:
  void Discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int descriptor_ = -1;
};

// Open, Write and Commit in one; false with the OS error code, the target untouched.
bool ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, int* error);
// Removes the temporary files a StagedFile of target left behind when its process ended before Commit; those of
// a StagedFile still open, in this process or another, stay.
void RemoveStagedLeftovers(const std::filesystem::path& target);
}  // namespace platform
