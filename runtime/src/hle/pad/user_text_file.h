// Reading a text file the user keeps in the user-data folder: a regular file of bounded size, read whole.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace PadFiles {
struct UserTextFile {
  bool missing = false;
  std::optional<std::string> text;  // the whole file, when it could be read
  std::string problem;              // otherwise why not, for a message after the file's name
};

// Links are followed; a folder, a FIFO, a device or a file of more than maxBytes bytes in its place is refused
// without blocking on it.
UserTextFile ReadUserTextFile(const std::filesystem::path& path, size_t maxBytes);

// Calls each for every line of text, without its line break ("\n" or "\r\n").
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    each(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}
}  // namespace PadFiles
