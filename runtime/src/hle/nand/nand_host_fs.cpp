// Host file-system calls of the NAND replacements.
#include "hle/nand/nand_host_fs.h"

#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

// Wraps the host calls so that failures come back as null or false: the filesystem calls take an
// error_code and do not throw for file-system errors.
std::FILE* NandFopen(const fs::path& path, const char* mode) {
  if (path.empty()) return nullptr;
  std::FILE* stream = std::fopen(path.c_str(), mode);
  // The buffering has to be set before the first read or write on the stream.
  if (stream != nullptr && std::string_view(mode) != "rb") std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

bool NandRemove(const fs::path& path) {
  std::error_code error;
  // remove gives false without an error when the name was missing, so both are tested.
  return fs::remove(path, error) && !error;
}

bool NandRename(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return !error;
}

bool CreateParentDirectories(const fs::path& path) {
  if (!path.has_parent_path()) return false;
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  return true;
}

bool CreateDirectoryPath(const fs::path& path) {
  if (path.empty()) return true;
  std::error_code error;
  fs::create_directories(path, error);
  // An error still counts as success when the folder is there.
  return !error || fs::is_directory(path, error);
}

bool PathExists(const fs::path& path) {
  std::error_code error;
  // status follows links, so a link that leads nowhere counts as missing here; NameExists looks at
  // the link itself.
  const fs::file_status status = fs::status(path, error);
  return status.type() != fs::file_type::none && status.type() != fs::file_type::not_found;
}

bool NameExists(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  return status.type() != fs::file_type::none && status.type() != fs::file_type::not_found;
}

bool IsDirectory(const fs::path& path) {
  std::error_code error;
  const bool directory = fs::is_directory(path, error);
  return directory && !error;
}

int NandSeekOrigin(int32_t whence) {
  if (whence == 1) return SEEK_CUR;
  if (whence == 2) return SEEK_END;
  return SEEK_SET;
}

NandFileExtent NandProbeFileExtent(std::FILE* stream) {
  const long position = std::ftell(stream);
  // The size is found by seeking to the end, so the old position is read first and restored last.
  std::fseek(stream, 0, SEEK_END);
  const long size = std::ftell(stream);
  std::fseek(stream, position, SEEK_SET);
  return {static_cast<uint32_t>(position), static_cast<uint32_t>(size)};
}
