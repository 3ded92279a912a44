// Reading a text file the user keeps in the user-data folder: a regular file of bounded size, read whole.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace PadFiles {
struct UserTextFile {
  bool missing = false;
  std::optional<std::string> text;  // the whole file, when it could be read
  std::string problem;              // otherwise why not, for a message after the file's name
};

// Links are followed; a folder, a FIFO, a device or a file of more than maxBytes bytes in its place is refused
// without blocking on it.
UserTextFile ReadUserTextFile(const std::filesystem::path& path, size_t maxBytes);

}  // namespace PadFiles
